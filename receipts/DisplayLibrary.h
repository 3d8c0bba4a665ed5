#pragma once
// The customer-display maker's library, ZelkDLL/api_com.dll beside the program: com_init once,
// com_send once per frame, com_rest at the end. Each call returns false when it failed: the
// library or the function could not be bound, or the library reported an error.
#include <QString>

namespace qpos {

class DisplayLibrary {
public:
    virtual ~DisplayLibrary() = default;
    virtual bool com_init(int port, int baudRate) = 0;
    // `text` goes to the library as a null-terminated UTF-16 text with its length in characters.
    virtual bool com_send(const QString& text) = 0;
    virtual bool com_rest() = 0;
};

// The library as a shared object, bound with dlopen at its first call and kept for the run.
class SharedDisplayLibrary final : public DisplayLibrary {
public:
    explicit SharedDisplayLibrary(QString path);
    ~SharedDisplayLibrary() override;
    SharedDisplayLibrary(const SharedDisplayLibrary&) = delete;
    SharedDisplayLibrary& operator=(const SharedDisplayLibrary&) = delete;

    bool com_init(int port, int baudRate) override;
    bool com_send(const QString& text) override;
    bool com_rest() override;

    // Why the library or one of its functions could not be bound; empty when it was.
    const QString& loadError() const { return m_loadError; }

private:
    using InitFn = int (*)(int, int);
    using SendFn = int (*)(const char16_t*, int);
    using RestFn = int (*)();

    bool bind();

    QString m_path;
    void* m_handle = nullptr;
    bool m_tried = false;
    QString m_loadError;
    InitFn m_init = nullptr;
    SendFn m_send = nullptr;
    RestFn m_rest = nullptr;
};

// ZelkDLL/api_com.dll in the program folder (AppPath), shared by the sales screen and the exit path.
DisplayLibrary& StationDisplayLibrary();

} // namespace qpos
