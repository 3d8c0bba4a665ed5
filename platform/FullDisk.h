#pragma once
// A disk that runs full when a test says so: the failing device under the local database. While a
// FullDisk lives it is SQLite's default file system, so every LocalDatabase opened meanwhile reads
// and writes its files (the database, its write-ahead log, its journals) through it. Writes go
// through until the disk is filled; from then on each write fails as a full disk fails it, with
// SQLITE_FULL ("database or disk is full"), until room is made again. Reads always work.
//
// Only tests make one: the station never links it, so it costs the station nothing.
#include <memory>

namespace qpos {

class FullDisk {
public:
    FullDisk();
    // The databases opened through it must be closed first.
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // The disk is full from the write after the next `writesLeft` ones (0: from the next one on).
    void fill(int writesLeft = 0);
    // Writes go through again.
    void makeRoom();
    bool isFull() const;
    // How many writes failed since the disk was made.
    int refusedWrites() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace qpos
