// server/TServerLog.cpp — the server log: one time-stamped line per report, on
// the console (UTF-8) and in Log.txt (one byte per character), CR LF, flushed.
// Any thread; the line is built and written under LogMutex. Also the fatal exit
// and the two time stamps.
#include "server/TServer.h"
#include "server/TimeStamp.h"
#include "common/Text.h"

#include <cstdlib>
#include <iostream>
#include <string>

int TServer::AppendLog(const std::string& message)
{
    // Log.txt is opened by the first line. A file that cannot be opened costs
    // only the file: lines still reach the console.
    std::lock_guard<std::recursive_mutex> lock(LogMutex);
    // Opened under the lock: the signal thread exists before the first line.
    if (!LogOpenAttempted) {
        LogOpenAttempted = true;
        LogStream = std::fopen("Log.txt", "wb");
    }
    std::string line = "[" + CurrentTime() + "] " + message;
    std::string console = Latin1ToUtf8(line) + "\r\n";
    std::fwrite(console.data(), 1, console.size(), stdout);
    std::fflush(stdout);
    if (LogStream) {
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), LogStream);
        std::fflush(LogStream);
    }
    return 0;
}

void TServer::AbortServer(const std::string& message)
{
    AppendLog("Server error: " + message);
    std::fputs("Aborting server. Press Enter to continue\r\n", stdout);
    std::fflush(stdout);
    std::string ignored;
    std::getline(std::cin, ignored);  // Enter, or the end of standard input
    std::exit(0);
}
