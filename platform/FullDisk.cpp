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

// A call of the file's methods passed on to the real file.
template <auto Method>
struct FileCall;
template <class R, class... Args, R (*sqlite3_io_methods::*Method)(sqlite3_file*, Args...)>
struct FileCall<Method> {
    static R call(sqlite3_file* file, Args... args)
    {
        sqlite3_file* real = realOf(file);
        return (real->pMethods->*Method)(real, args...);
    }
};

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    auto* f = reinterpret_cast<DiskFile*>(file);
    if (!f->state->takeWrite())
        return SQLITE_FULL;
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

// A file without memory-mapped reads is read the usual way.
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages)
{
    if (realOf(file)->pMethods->iVersion < 3) {
        *pages = nullptr;
        return SQLITE_OK;
    }
    return FileCall<&sqlite3_io_methods::xFetch>::call(file, offset, amount, pages);
}

int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    if (realOf(file)->pMethods->iVersion < 3)
        return SQLITE_OK;
    return FileCall<&sqlite3_io_methods::xUnfetch>::call(file, offset, page);
}

// ---- the file system: opening wraps the real file, everything else is the real file system's

template <auto Method>
struct VfsCall;
template <class R, class... Args, R (*sqlite3_vfs::*Method)(sqlite3_vfs*, Args...)>
struct VfsCall<Method> {
    static R call(sqlite3_vfs* vfs, Args... args)
    {
        sqlite3_vfs* real = realOf(vfs);
        return (real->*Method)(real, args...);
    }
};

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

    // The write-ahead log's shared memory is a mapping, not a write: a full disk leaves it alone.
    s.methods.iVersion = 3;
    s.methods.xClose = FileCall<&sqlite3_io_methods::xClose>::call;
    s.methods.xRead = FileCall<&sqlite3_io_methods::xRead>::call;
    s.methods.xWrite = fileWrite;
    s.methods.xTruncate = FileCall<&sqlite3_io_methods::xTruncate>::call;
    s.methods.xSync = FileCall<&sqlite3_io_methods::xSync>::call;
    s.methods.xFileSize = FileCall<&sqlite3_io_methods::xFileSize>::call;
    s.methods.xLock = FileCall<&sqlite3_io_methods::xLock>::call;
    s.methods.xUnlock = FileCall<&sqlite3_io_methods::xUnlock>::call;
    s.methods.xCheckReservedLock = FileCall<&sqlite3_io_methods::xCheckReservedLock>::call;
    s.methods.xFileControl = FileCall<&sqlite3_io_methods::xFileControl>::call;
    s.methods.xSectorSize = FileCall<&sqlite3_io_methods::xSectorSize>::call;
    s.methods.xDeviceCharacteristics = FileCall<&sqlite3_io_methods::xDeviceCharacteristics>::call;
    s.methods.xShmMap = FileCall<&sqlite3_io_methods::xShmMap>::call;
    s.methods.xShmLock = FileCall<&sqlite3_io_methods::xShmLock>::call;
    s.methods.xShmBarrier = FileCall<&sqlite3_io_methods::xShmBarrier>::call;
    s.methods.xShmUnmap = FileCall<&sqlite3_io_methods::xShmUnmap>::call;
    s.methods.xFetch = fileFetch;
    s.methods.xUnfetch = fileUnfetch;

    s.vfs.iVersion = 2;
    s.vfs.szOsFile = int(sizeof(DiskFile)) + s.real->szOsFile;
    s.vfs.mxPathname = s.real->mxPathname;
    s.vfs.zName = kVfsName;
    s.vfs.pAppData = &s;
    s.vfs.xOpen = diskOpen;
    s.vfs.xDelete = VfsCall<&sqlite3_vfs::xDelete>::call;
    s.vfs.xAccess = VfsCall<&sqlite3_vfs::xAccess>::call;
    s.vfs.xFullPathname = VfsCall<&sqlite3_vfs::xFullPathname>::call;
    s.vfs.xDlOpen = VfsCall<&sqlite3_vfs::xDlOpen>::call;
    s.vfs.xDlError = VfsCall<&sqlite3_vfs::xDlError>::call;
    s.vfs.xDlSym = VfsCall<&sqlite3_vfs::xDlSym>::call;
    s.vfs.xDlClose = VfsCall<&sqlite3_vfs::xDlClose>::call;
    s.vfs.xRandomness = VfsCall<&sqlite3_vfs::xRandomness>::call;
    s.vfs.xSleep = VfsCall<&sqlite3_vfs::xSleep>::call;
    s.vfs.xCurrentTime = VfsCall<&sqlite3_vfs::xCurrentTime>::call;
    s.vfs.xGetLastError = VfsCall<&sqlite3_vfs::xGetLastError>::call;
    s.vfs.xCurrentTimeInt64 = VfsCall<&sqlite3_vfs::xCurrentTimeInt64>::call;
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
