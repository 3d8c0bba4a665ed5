#include "FullDisk.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

namespace qpos {

namespace {

const char* const kVfsName = "qpos-full-disk";

} // namespace

// The file system the disk stands in front of, and whether it takes writes. SQLite may write from
// any thread of the station (the reconnect marks sales sent on its own connection).
struct FullDisk::State {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    sqlite3_io_methods methods{};

    mutable std::mutex mutex;
    bool full = false;
    int writesLeft = 0;
    int refused = 0;

    // True when this write may go to the file.
    bool takeWrite()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!full)
            return true;
        if (writesLeft > 0) {
            --writesLeft;
            return true;
        }
        ++refused;
        return false;
    }
};

namespace {

using State = FullDisk::State;

// An open file of the disk: the real file's handle follows it in the same allocation.
struct DiskFile {
    sqlite3_file base;
    State* state;
    sqlite3_file* real;
};

State& stateOf(sqlite3_vfs* vfs)
{
    return *static_cast<State*>(vfs->pAppData);
}

sqlite3_vfs* realOf(sqlite3_vfs* vfs)
{
    return stateOf(vfs).real;
}

sqlite3_file* realOf(sqlite3_file* file)
{
    return reinterpret_cast<DiskFile*>(file)->real;
}

// ---- the file: every call goes to the real file, a write only while the disk has room

int fileClose(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xClose(real);
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    auto* f = reinterpret_cast<DiskFile*>(file);
    if (!f->state->takeWrite())
        return SQLITE_FULL;
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xTruncate(real, size);
}

int fileSync(sqlite3_file* file, int flags)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSync(real, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileSize(real, size);
}

int fileLock(sqlite3_file* file, int level)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xLock(real, level);
}

int fileUnlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xUnlock(real, level);
}

int fileCheckReservedLock(sqlite3_file* file, int* result)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xCheckReservedLock(real, result);
}

int fileControl(sqlite3_file* file, int op, void* arg)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileControl(real, op, arg);
}

int fileSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSectorSize(real);
}

int fileDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// The shared memory of the write-ahead log is a mapping, not a write: a full disk leaves it alone.
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}

int fileShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void fileShmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    real->pMethods->xShmBarrier(real);
}

int fileShmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// A file without memory-mapped reads is read the usual way.
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages)
{
    sqlite3_file* real = realOf(file);
    if (real->pMethods->iVersion < 3) {
        *pages = nullptr;
        return SQLITE_OK;
    }
    return real->pMethods->xFetch(real, offset, amount, pages);
}

int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->iVersion < 3 ? SQLITE_OK : real->pMethods->xUnfetch(real, offset, page);
}

// ---- the file system: opening wraps the real file, everything else is the real file system's

int diskOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    State& state = stateOf(vfs);
    auto* f = reinterpret_cast<DiskFile*>(file);
    f->state = &state;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    const int rc = state.real->xOpen(state.real, name, f->real, flags, outFlags);
    // SQLite closes only a file whose methods are set.
    f->base.pMethods = rc == SQLITE_OK && f->real->pMethods ? &state.methods : nullptr;
    return rc;
}

int diskDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return realOf(vfs)->xDelete(realOf(vfs), name, syncDir);
}

int diskAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return realOf(vfs)->xAccess(realOf(vfs), name, flags, result);
}

int diskFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return realOf(vfs)->xFullPathname(realOf(vfs), name, size, out);
}

void* diskDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return realOf(vfs)->xDlOpen(realOf(vfs), name);
}

void diskDlError(sqlite3_vfs* vfs, int size, char* message)
{
    realOf(vfs)->xDlError(realOf(vfs), size, message);
}

void (*diskDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void)
{
    return realOf(vfs)->xDlSym(realOf(vfs), library, symbol);
}

void diskDlClose(sqlite3_vfs* vfs, void* library)
{
    realOf(vfs)->xDlClose(realOf(vfs), library);
}

int diskRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return realOf(vfs)->xRandomness(realOf(vfs), size, out);
}

int diskSleep(sqlite3_vfs* vfs, int microseconds)
{
    return realOf(vfs)->xSleep(realOf(vfs), microseconds);
}

int diskCurrentTime(sqlite3_vfs* vfs, double* now)
{
    return realOf(vfs)->xCurrentTime(realOf(vfs), now);
}

int diskGetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return realOf(vfs)->xGetLastError(realOf(vfs), size, message);
}

int diskCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return realOf(vfs)->xCurrentTimeInt64(realOf(vfs), now);
}

} // namespace

FullDisk::FullDisk() : m_state(std::make_unique<State>())
{
    sqlite3_initialize();
    State& s = *m_state;
    s.real = sqlite3_vfs_find(nullptr);
    if (!s.real || sqlite3_vfs_find(kVfsName))
        throw std::logic_error("FullDisk: no file system to stand in front of, or a full disk already");
    if (s.real->iVersion < 2)
        throw std::logic_error("FullDisk: the file system is too old");

    s.methods.iVersion = 3;
    s.methods.xClose = fileClose;
    s.methods.xRead = fileRead;
    s.methods.xWrite = fileWrite;
    s.methods.xTruncate = fileTruncate;
    s.methods.xSync = fileSync;
    s.methods.xFileSize = fileSize;
    s.methods.xLock = fileLock;
    s.methods.xUnlock = fileUnlock;
    s.methods.xCheckReservedLock = fileCheckReservedLock;
    s.methods.xFileControl = fileControl;
    s.methods.xSectorSize = fileSectorSize;
    s.methods.xDeviceCharacteristics = fileDeviceCharacteristics;
    s.methods.xShmMap = fileShmMap;
    s.methods.xShmLock = fileShmLock;
    s.methods.xShmBarrier = fileShmBarrier;
    s.methods.xShmUnmap = fileShmUnmap;
    s.methods.xFetch = fileFetch;
    s.methods.xUnfetch = fileUnfetch;

    s.vfs.iVersion = 2;
    s.vfs.szOsFile = int(sizeof(DiskFile)) + s.real->szOsFile;
    s.vfs.mxPathname = s.real->mxPathname;
    s.vfs.zName = kVfsName;
    s.vfs.pAppData = &s;
    s.vfs.xOpen = diskOpen;
    s.vfs.xDelete = diskDelete;
    s.vfs.xAccess = diskAccess;
    s.vfs.xFullPathname = diskFullPathname;
    s.vfs.xDlOpen = diskDlOpen;
    s.vfs.xDlError = diskDlError;
    s.vfs.xDlSym = diskDlSym;
    s.vfs.xDlClose = diskDlClose;
    s.vfs.xRandomness = diskRandomness;
    s.vfs.xSleep = diskSleep;
    s.vfs.xCurrentTime = diskCurrentTime;
    s.vfs.xGetLastError = diskGetLastError;
    s.vfs.xCurrentTimeInt64 = diskCurrentTimeInt64;
    if (sqlite3_vfs_register(&s.vfs, 1) != SQLITE_OK)
        throw std::runtime_error("FullDisk: cannot register the file system");
}

FullDisk::~FullDisk()
{
    sqlite3_vfs_unregister(&m_state->vfs);
    // The file system it stood in front of is the default again, whichever SQLite would pick.
    sqlite3_vfs_register(m_state->real, 1);
}

void FullDisk::fill(int writesLeft)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->full = true;
    m_state->writesLeft = writesLeft < 0 ? 0 : writesLeft;
}

void FullDisk::makeRoom()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->full = false;
    m_state->writesLeft = 0;
}

bool FullDisk::isFull() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->full && m_state->writesLeft == 0;
}

int FullDisk::refusedWrites() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->refused;
}

} // namespace qpos
