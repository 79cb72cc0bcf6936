// common/TextFile.h — the one line reader and the one atomic writer that every
// file of the server goes through (Config.ini, Accounts.dat, BanList.dat, maps,
// modification logs). Safe from any thread; no shared state.
//
// Line rule, reading: a line ends at LF, at a 0 byte or at the end of the data;
// every CR is dropped wherever it stands. Writing: the bytes, then CR LF.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class TLineReader {
public:
    explicit TLineReader(std::string bytes) : Bytes(std::move(bytes)) {}
    bool Eof() const { return Pos >= Bytes.size(); }
    // Reads the next line; at the end of the data it yields the empty line.
    std::string ReadLine();
    // Files that mix lines with binary fields (the modification log): a 32-bit
    // little-endian integer; false, consuming nothing, when fewer than 4 bytes are left.
    bool ReadInt32(int32_t& value);
    size_t Left() const { return Bytes.size() - Pos; }
    size_t Position() const { return Pos; }
    const std::string& Data() const { return Bytes; }

private:
    std::string Bytes;
    size_t Pos = 0;
};

// Whole file into memory; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes bytes to a temporary file in the target's directory, flushes it to
// disk, gives it `mode`, then renames it over `path`. A crash or a full disk
// leaves either the old file or the complete new one, never a part.
// Returns false (and leaves `path` untouched) on any failure.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode = 0644);

// Size of a file in bytes, or -1 when it does not exist.
long long FileSize(const std::string& path);
bool FileExists(const std::string& path);

// Appends a text line (CR LF) to `out`.
inline void AppendLine(std::string& out, const std::string& line)
{
    out += line;
    out += "\r\n";
}
