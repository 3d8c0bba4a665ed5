/*
 * Loads the display maker's shared object on first use and forwards three calls to it. Each call
 * goes through bind() first and turns the library's 0 into true. StationDisplayLibrary() holds one
 * instance for the process, created on its first call from the AppPath of that moment.
 */
#include "DisplayLibrary.h"

#include "untGlobal.h"

#include <QFile>

#include <dlfcn.h>

namespace qpos {

SharedDisplayLibrary::SharedDisplayLibrary(QString path) : m_path(std::move(path)) {}

SharedDisplayLibrary::~SharedDisplayLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

bool SharedDisplayLibrary::bind()
{
    if (m_tried)
        return m_handle != nullptr;
    // Set before loading, so a failed attempt is not repeated and later calls return false at
    // once.
    m_tried = true;
    void* handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_loadError = QString::fromLocal8Bit(dlerror());
        return false;
    }
    m_init = reinterpret_cast<InitFn>(dlsym(handle, "com_init"));
    m_send = reinterpret_cast<SendFn>(dlsym(handle, "com_send"));
    m_rest = reinterpret_cast<RestFn>(dlsym(handle, "com_rest"));
    if (!m_init || !m_send || !m_rest) {
        m_loadError = QStringLiteral("%1: com_init, com_send or com_rest is missing").arg(m_path);
        // m_handle is still null here, so the destructor does not close this handle a second time.
        dlclose(handle);
        m_init = nullptr;
        m_send = nullptr;
        m_rest = nullptr;
        return false;
    }
    m_handle = handle;
    return true;
}

bool SharedDisplayLibrary::com_init(int port, int baudRate)
{
    return bind() && m_init(port, baudRate) == 0;
}

bool SharedDisplayLibrary::com_send(const QString& text)
{
    return bind() && m_send(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size())) == 0;
}

bool SharedDisplayLibrary::com_rest()
{
    return bind() && m_rest() == 0;
}

DisplayLibrary& StationDisplayLibrary()
{
    static SharedDisplayLibrary library(AppPath + QStringLiteral("ZelkDLL/api_com.dll"));
    return library;
}

} // namespace qpos
