// server/TConfigurationService.h — Config.ini: defaults, reading, writing.
// Class-level only. LoadConfigFile runs on the main thread at start-up;
// SaveConfigFile runs on save threads, under the save lock.
//
// Config.ini: one "Key = value" line per setting, CR LF, one byte per character.
// Read: keys without regard to case or surrounding white space, values trimmed,
// last line wins, a line without "=" is skipped; a file that was read is never
// rewritten by reading. Written atomically with mode 0600 (it holds the
// administrator password).
#pragma once
#include "server/TConfiguration.h"

#include <cstdint>
#include <memory>
#include <string>

class TConfigurationService {
public:
    static constexpr const char* FILENAME = "Config.ini";

    static int LoadConfigFile();            // reads Config.ini, or writes the defaults when it cannot be opened
    static int SaveConfigFile();            // rewrites Config.ini from the current record; a failure is silent
    static bool SaveConfigFileChecked();    // the same, telling whether the file was written
    static TConfiguration* GetConfiguration();  // the current record, never null
    static int SetConfiguration(std::unique_ptr<TConfiguration> config);

    static std::unique_ptr<TConfiguration> Defaults();  // a fresh default record with a new random password
    static std::string RandomAdminPassword();           // decimal digits from a secure random source
    static int32_t ParseInt(const std::string& text);   // sign, $hex, %binary or decimal; modulo 2^32
    static int ApplyText(TConfiguration& config, const std::string& fileBytes);  // reads lines over a record
    static std::string Serialize(const TConfiguration& config);

    static void ResetClassState();          // the defaults become current; no I/O

private:
    static std::unique_ptr<TConfiguration> Configuration;  // the current record; main thread at start-up
};
