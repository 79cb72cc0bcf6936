/*
 * Keeps the one process-wide configuration record, built from defaults on first use or by
 * ResetClassState and replaced only by a non-null record. ApplyText reads "key = value" lines into
 * a record and Serialize writes all ten settings back in that form, so a saved file loads back
 * into the same values. LoadConfigFile applies the file at FILENAME to the current record, or
 * writes that record out when the file cannot be read.
 */
#include "server/TConfigurationService.h"

#include "common/Text.h"
#include "common/TextFile.h"

#include <sodium.h>

std::unique_ptr<TConfiguration> TConfigurationService::Configuration;

std::string TConfigurationService::RandomAdminPassword()
{
    // Decimal digits, like every password of earlier versions, but from a
    // secure random source: ten digits, about 33 bits.
    if (sodium_init() < 0) return IntToStr(randombytes_random());
    std::string s;
    for (int i = 0; i < 10; ++i) s.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    // A leading zero is redrawn from 1 to 9, so the ten digits never start with '0'.
    if (s[0] == '0') s[0] = static_cast<char>('1' + randombytes_uniform(9));
    return s;
}

std::unique_ptr<TConfiguration> TConfigurationService::Defaults()
{
    // Defaults: no bandwidth limits, 64 players, a 512 × 64 × 512 map, port 16000, no map file so
    // the world is generated, and an autosave every 900 seconds.
    return TConfiguration::Create(0, 0, 64, 512, 64, 512, 16000, RandomAdminPassword(), "", 900);
}

void TConfigurationService::ResetClassState()
{
    Configuration = Defaults();
}

TConfiguration* TConfigurationService::GetConfiguration()
{
    // The first caller before any Set or Reset gets the defaults, with a freshly drawn admin
    // password.
    if (!Configuration) Configuration = Defaults();
    return Configuration.get();
}

int TConfigurationService::SetConfiguration(std::unique_ptr<TConfiguration> config)
{
    // A null record is ignored, so the current configuration is kept.
    if (config) Configuration = std::move(config);
    return 0;
}

int32_t TConfigurationService::ParseInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    // '$' selects hex and '%' binary, after any sign; the first character that is not a digit of
    // the base ends the number, so "%102" gives 2 and "-$1F" gives -31.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && text[i] == '%') {
        base = 2;
        ++i;
    }
    uint32_t value = 0;  // unsigned: wraps modulo 2^32 by definition
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else break;
        if (d >= base) break;
        value = value * base + d;
    }
    // Wrap-around is kept: "4294967297" gives 1, and an empty or digitless string gives 0.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int TConfigurationService::ApplyText(TConfiguration& config, const std::string& fileBytes)
{
    TLineReader reader(fileBytes);
    while (!reader.Eof()) {
        std::string line = reader.ReadLine();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;  // a key without "=" carries no value: skipped
        std::string key = LowerCase(Trim(line.substr(0, eq)));
        std::string rest = line.substr(eq + 1);
        // Only the text between the first and second '=' counts: "AdminPassword = a=b" yields "a".
        // Unknown keys are ignored, and a later line for the same key overrides an earlier one.
        std::string value = Trim(rest.substr(0, rest.find('=')));
        if (key == "inbandwidth") config.InBandwidth = ParseInt(value);
        else if (key == "outbandwidth") config.OutBandwidth = ParseInt(value);
        else if (key == "maxplayers") config.MaxPlayers = ParseInt(value);
        else if (key == "mapwidth") config.MapWidth = ParseInt(value);
        else if (key == "mapheight") config.MapHeight = ParseInt(value);
        else if (key == "mapdepth") config.MapDepth = ParseInt(value);
        else if (key == "port") config.Port = ParseInt(value);
        else if (key == "adminpassword") config.AdminPassword = value;
        else if (key == "loadmap") config.LoadMap = value;
        else if (key == "autosavedelay") config.AutoSaveDelay = ParseInt(value);
    }
    return 0;
}

std::string TConfigurationService::Serialize(const TConfiguration& c)
{
    std::string out;
    AppendLine(out, "Port = " + IntToStr(c.Port));
    AppendLine(out, "InBandwidth = " + IntToStr(c.InBandwidth));
    AppendLine(out, "OutBandwidth = " + IntToStr(c.OutBandwidth));
    AppendLine(out, "MaxPlayers = " + IntToStr(c.MaxPlayers));
    AppendLine(out, "MapWidth = " + IntToStr(c.MapWidth));
    AppendLine(out, "MapHeight = " + IntToStr(c.MapHeight));
    AppendLine(out, "MapDepth = " + IntToStr(c.MapDepth));
    AppendLine(out, "AdminPassword = " + c.AdminPassword);
    AppendLine(out, "LoadMap = " + c.LoadMap);
    AppendLine(out, "AutoSaveDelay = " + IntToStr(c.AutoSaveDelay));
    return out;
}

int TConfigurationService::LoadConfigFile()
{
    std::string bytes;
    // No readable file: the current settings, the defaults on a first run, are written out so the
    // next start finds them.
    if (!ReadWholeFile(FILENAME, bytes)) {
        SaveConfigFile();
        return 0;
    }
    ApplyText(*GetConfiguration(), bytes);
    return 0;
}

bool TConfigurationService::SaveConfigFileChecked()
{
    return WriteFileAtomically(FILENAME, Serialize(*GetConfiguration()), 0600);
}

int TConfigurationService::SaveConfigFile()
{
    SaveConfigFileChecked();  // an unwritable Config.ini never stops the server
    return 0;
}
