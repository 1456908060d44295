/*
 * Keeps the stream buffer's settings as text values by name, in one group of a key file on disk or
 * in a map in memory. For the disk variant, Open and Create parse the file once into a GKeyFile;
 * after that GetValue answers from this copy, and SetValue changes it and saves it whole. A mutex
 * in each key object lets several threads share it.
 */
#include "filter/streambuffer/StreamBufferKey.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The file is rewritten whole on a save, so comments and translated entries of other groups must
// be loaded too, or the first save would drop them.
constexpr GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// Loads `path` into a new GKeyFile; a missing file gives an empty one when `mayBeMissing`.
GKeyFile* LoadKeyFile(const std::string& path, bool mayBeMissing) {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file, path.c_str(), kLoadFlags, &error)) {
        // Only a file that does not exist may count as empty. One that is unreadable or cannot be
        // parsed gives null, so Create does not overwrite it. The caller owns the returned file.
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_clear_error(&error);
        if (!(missing && mayBeMissing)) {
            g_key_file_free(file);
            return nullptr;
        }
    }
    return file;
}

}  // namespace

std::string CStreamBufferKey::DefaultFile() {
    std::string folder = "/etc/xdg";
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr && *dirs != '\0') {
        std::string first = dirs;
        // "/a:/b" gives "/a"; ":/b" gives an empty first entry, and /etc/xdg stays.
        first = first.substr(0, first.find(':'));
        if (!first.empty()) folder = first;
    }
    return folder + "/Novaquill/Orvane.conf";
}

std::unique_ptr<CStreamBufferKey> CStreamBufferKey::Open(const std::string& file) {
    if (file.empty() || access(file.c_str(), R_OK | W_OK) != 0) return nullptr;
    GKeyFile* keyFile = LoadKeyFile(file, false);
    if (keyFile == nullptr) return nullptr;
    return std::unique_ptr<CStreamBufferKey>(new CStreamBufferKey(file, keyFile));
}

std::unique_ptr<CStreamBufferKey> CStreamBufferKey::Create(const std::string& file) {
    if (file.empty()) return nullptr;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    // A failure here is not checked: without the folder the save below fails and the result is
    // null.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    GKeyFile* keyFile = LoadKeyFile(file, true);
    if (keyFile == nullptr) return nullptr;
    if (!g_key_file_has_group(keyFile, kGroup)) {
        // A group only exists with a value in it; the comment marks it as the stream buffer's.
        g_key_file_set_comment(keyFile, kGroup, nullptr, " Settings of the stream buffer", nullptr);
    }
    GError* error = nullptr;
    // Saved even when nothing changed: this creates a missing file and shows at once whether the
    // file can be written.
    if (!g_key_file_save_to_file(keyFile, file.c_str(), &error)) {
        g_clear_error(&error);
        g_key_file_free(keyFile);
        return nullptr;
    }
    return std::unique_ptr<CStreamBufferKey>(new CStreamBufferKey(file, keyFile));
}

CStreamBufferKey::CStreamBufferKey(std::string path, GKeyFile* file)
    : m_path(std::move(path)), m_file(file) {}

CStreamBufferKey::~CStreamBufferKey() {
    g_key_file_free(m_file);
}

bool CStreamBufferKey::GetValue(const char* name, std::string* value) const {
    if (name == nullptr || value == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Gives a newly allocated copy, or null for a missing value; `*value` is then left untouched.
    gchar* text = g_key_file_get_string(m_file, kGroup, name, nullptr);
    if (text == nullptr) return false;
    *value = text;
    g_free(text);
    return true;
}

bool CStreamBufferKey::SetValue(const char* name, const std::string& value) {
    if (name == nullptr) return false;
    // Held through the save as well, so two threads cannot write their versions in the wrong
    // order.
    std::lock_guard<std::mutex> lock(m_lock);
    // A value that is already stored leaves the file as it is (each save is a synced rewrite).
    if (gchar* stored = g_key_file_get_string(m_file, kGroup, name, nullptr)) {
        const bool same = value == stored;
        g_free(stored);
        if (same) return true;
    }
    g_key_file_set_string(m_file, kGroup, name, value.c_str());
    GError* error = nullptr;
    const bool saved = g_key_file_save_to_file(m_file, m_path.c_str(), &error);
    g_clear_error(&error);
    return saved;
}

bool CMemoryStreamBufferKey::GetValue(const char* name, std::string* value) const {
    if (name == nullptr || value == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_values.find(name);
    // A stored empty string still counts as set; only an unknown name gives false.
    if (it == m_values.end()) return false;
    *value = it->second;
    return true;
}

bool CMemoryStreamBufferKey::SetValue(const char* name, const std::string& value) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_values[name] = value;
    return true;
}
