/*
 * Reads files whole into memory and walks them with a cursor. Writes go to a temporary file that
 * is synced to disk and then renamed into place, using POSIX calls.
 */
#include "common/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::string TLineReader::ReadLine()
{
    std::string line;
    while (Pos < Bytes.size()) {
        char c = Bytes[Pos++];
        // The terminator is consumed but not returned, so the next call starts just after it.
        if (c == '\n' || c == '\0') break;
        if (c != '\r') line.push_back(c);
    }
    return line;
}

bool TLineReader::ReadInt32(int32_t& value)
{
    if (Left() < 4) return false;
    uint32_t u = 0;
    // Byte i lands at bit 8·i, so the bytes 01 02 00 00 give 0x0201, which is 513.
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[Pos + i])) << (8 * i);
    Pos += 4;
    value = static_cast<int32_t>(u);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

static bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // A write interrupted by a signal is retried. A partial write moves past the bytes
            // already written and sends the rest.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::string dir = ".";
    auto slash = path.find_last_of('/');
    // This directory is fsynced after the rename: "Maps/a.dat" gives "Maps", "/a" gives "/", and a
    // bare name gives the current directory.
    if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);

    std::string tmpl = path + ".tmp.XXXXXX";
    // mkstemp replaces the six X in place with a unique suffix and creates the file beside the
    // target, so the rename stays within one file system.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // mkstemp creates the file readable by its owner only, which is why fchmod sets the requested
    // mode first.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // The file is closed even after a failed step, and a failing close also makes the whole write
    // fail.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    // Any stat failure gives -1, not only a missing file, and FileExists treats that as absent.
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool FileExists(const std::string& path)
{
    return FileSize(path) >= 0;
}
