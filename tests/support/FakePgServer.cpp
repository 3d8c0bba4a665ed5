/*
 * Plays the server's side of a PostgreSQL connection up to the password question and records what
 * the client sends. The constructor prepares the certificate and the listening socket in the
 * caller's thread, then starts run(), which accepts clients and hands them one after another to
 * serve(). That method answers encryption requests, takes the start-up message, asks for
 * authentication and then reads messages until the client leaves. Incoming plain or decrypted
 * bytes pass through readExact(), which adds them to the record under the mutex; the counters and
 * the stop flag are atomics, so a test can look while the thread works.
 */
#include "FakePgServer.h"

#include <QProcess>
#include <QtEndian>

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qpos::test {

namespace {

constexpr quint32 SslRequestCode = 80877103;
constexpr quint32 GssEncRequestCode = 80877104;
// The time one client gets in all: serve() sets the deadline once, and bytes that arrive do not
// extend it.
constexpr auto ClientSilence = std::chrono::seconds(10);

QByteArray int32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A backend message: its type, its length (itself included) and its body.
QByteArray message(char type, const QByteArray& body)
{
    // The length leaves out the type byte: a body of 4 bytes gives 8, in a message of 9 bytes.
    return QByteArray(1, type) + int32(quint32(body.size() + 4)) + body;
}

SSL_CTX* contextOf(void* p)
{
    return static_cast<SSL_CTX*>(p);
}

} // namespace

// One client's state during serve(). While ssl is null, reads and writes use the plain socket;
// once it is set they go through TLS.
struct FakePgServer::Link {
    int socket = -1;
    SSL* ssl = nullptr;
    std::chrono::steady_clock::time_point deadline;
};

FakePgServer::FakePgServer(Tls tls, Asks asks) : m_tls(tls), m_asks(asks)
{
    // Without TLS no certificate is made and m_context stays null, which SSL_CTX_free() in the
    // destructor accepts.
    if (m_tls == Tls::Offered) {
        const QString key = m_dir.filePath(QStringLiteral("server.key"));
        const QString certificate = m_dir.filePath(QStringLiteral("server.crt"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("FakePgServer: openssl could not make a certificate: " + openssl.readAll().toStdString());
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        m_context = context;
        if (!context || SSL_CTX_use_certificate_file(context, certificate.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(context, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("FakePgServer: cannot load its certificate");
    }

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname() then
    // writes the chosen port back into address.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("FakePgServer: cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, because run() uses the listener and the TLS context from its first client on.
    m_thread = std::thread([this] { run(); });
}

FakePgServer::~FakePgServer()
{
    // run() and readExact() look at the flag between polls of 50 ms. The listener and the TLS
    // context are released only after the join, since the thread uses both.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    SSL_CTX_free(contextOf(m_context));
}

QByteArray FakePgServer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void FakePgServer::record(const char* data, int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.append(data, size);
}

void FakePgServer::run()
{
    while (!m_stop) {
        pollfd listener{m_listener, POLLIN, 0};
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++m_connections;
        serve(socket);
        ::close(socket);
    }
}

// Fills data with exactly size bytes. It returns false when the client closes, a read fails, the
// deadline passes or the server stops; bytes that came before that are already recorded, so
// received() can end in an incomplete message.
bool FakePgServer::readExact(Link& link, char* data, int size)
{
    int got = 0;
    while (got < size) {
        if (m_stop || std::chrono::steady_clock::now() > link.deadline)
            return false;
        // One TLS record can hold more than the last read asked for. The rest then waits decrypted
        // in the SSL object, where poll() on the socket cannot see it, so polling first could wait
        // for bytes that are already here.
        if (!(link.ssl && SSL_pending(link.ssl) > 0)) {
            pollfd client{link.socket, POLLIN, 0};
            if (::poll(&client, 1, 50) <= 0)
                continue;
        }
        const int n = link.ssl ? SSL_read(link.ssl, data + got, size - got)
                               : int(::recv(link.socket, data + got, size_t(size - got), 0));
        if (n <= 0)
            return false;
        record(data + got, n);
        got += n;
    }
    return true;
}

bool FakePgServer::writeAll(Link& link, const QByteArray& bytes)
{
    if (link.ssl)
        return SSL_write(link.ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
    // MSG_NOSIGNAL makes a write to a client that has gone return an error instead of raising
    // SIGPIPE, which would end the test program.
    return ::send(link.socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray FakePgServer::authenticationRequest() const
{
    switch (m_asks) {
    case Asks::ClearText: return message('R', int32(3));
    case Asks::Md5: return message('R', int32(5) + QByteArray("salt", 4));
    // The body lists mechanism names, each ended by a zero byte, and an empty name ends the list:
    // 13 characters and two zeros make the 15. The explicit size is needed because a plain C
    // string would stop at the first zero.
    case Asks::ScramWithoutBinding: return message('R', int32(10) + QByteArray("SCRAM-SHA-256\0\0", 15));
    }
    return {};
}

void FakePgServer::serve(int socket)
{
    Link link{socket, nullptr, std::chrono::steady_clock::now() + ClientSilence};
    // Frees the TLS object on every return from serve(). It refers to link rather than copying the
    // pointer, so it sees an ssl set later; null is fine for SSL_free().
    struct SslFree {
        Link& link;
        ~SslFree() { SSL_free(link.ssl); }
    } freeSsl{link};

    // The start of a connection: requests for TLS (or GSSAPI) until the start-up message.
    for (;;) {
        char head[8];
        if (!readExact(link, head, 4))
            return;
        const quint32 length = qFromBigEndian<quint32>(head);
        // The length counts itself and the code, so 8 is the smallest and leaves rest empty.
        // Checking it first keeps length - 8 from wrapping around and bounds the allocation.
        if (length < 8 || length > 10000 || !readExact(link, head + 4, 4))
            return;
        const quint32 code = qFromBigEndian<quint32>(head + 4);
        QByteArray rest(int(length - 8), '\0');
        if (!rest.isEmpty() && !readExact(link, rest.data(), int(rest.size())))
            return;
        if (code == GssEncRequestCode && !link.ssl) {
            if (!writeAll(link, "N"))
                return;
        } else if (code == SslRequestCode && !link.ssl) {
            if (m_tls == Tls::Refused) {
                if (!writeAll(link, "N"))
                    return;
                continue;
            }
            if (!writeAll(link, "S"))
                return;
            // Once ssl is set and the handshake done, the loop goes round again and reads the
            // start-up message through TLS.
            link.ssl = SSL_new(contextOf(m_context));
            if (!link.ssl || SSL_set_fd(link.ssl, socket) != 1 || SSL_accept(link.ssl) != 1)
                return;
        } else {
            // Whatever was not answered as an encryption request counts as the start-up message.
            // Its content is not examined; reading it into rest has put it on record.
            ++m_startups;
            break;
        }
    }

    // Asks for the password, then takes whatever the client sends until it goes.
    if (!writeAll(link, authenticationRequest()))
        return;
    for (;;) {
        char head[5];
        if (!readExact(link, head, 5))
            return;
        // Here a type byte comes first and is not part of the length, which still counts its own 4
        // bytes: a length of 4 means an empty body.
        const quint32 length = qFromBigEndian<quint32>(head + 1);
        if (length < 4 || length > 100000)
            return;
        // Counted from the head alone, before the body has arrived.
        if (head[0] == 'p')
            ++m_passwordMessages;
        QByteArray body(int(length - 4), '\0');
        if (!body.isEmpty() && !readExact(link, body.data(), int(body.size())))
            return;
    }
}

} // namespace qpos::test
