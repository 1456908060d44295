#pragma once
// The machine-wide key the stream buffer keeps its settings in: the group "StreamBufferKey" of
// "Novaquill/Orvane.conf" in the system configuration folder (the first folder of
// $XDG_CONFIG_DIRS, else /etc/xdg). A key that cannot be written is no key ("no handle").
// The graph code holds one and hands it to the stream buffer objects with SetHKEY.
#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "filter/streambuffer/StreamBufferControl.h"

class CStreamBufferKey final : public IStreamBufferKey {
public:
    static constexpr const char* kGroup = "StreamBufferKey";

    // "<system configuration folder>/Novaquill/Orvane.conf".
    static std::string DefaultFile();
    // The key in an existing file that can be read and written; null otherwise.
    static std::unique_ptr<CStreamBufferKey> Open(const std::string& file);
    // Creates the file (and its folders) when missing; null when it cannot be written.
    static std::unique_ptr<CStreamBufferKey> Create(const std::string& file);

    ~CStreamBufferKey();
    CStreamBufferKey(const CStreamBufferKey&) = delete;
    CStreamBufferKey& operator=(const CStreamBufferKey&) = delete;

    bool GetValue(const char* name, std::string* value) const override;
    // Writes the whole file at once (a new file renamed over the old one).
    bool SetValue(const char* name, const std::string& value) override;
    const std::string& File() const { return m_path; }

private:
    CStreamBufferKey(std::string path, GKeyFile* file);

    std::string m_path;
    mutable std::mutex m_lock;
    GKeyFile* m_file;
};

// A key held in memory only: the engine's own key for objects that were given none.
class CMemoryStreamBufferKey final : public IStreamBufferKey {
public:
    bool GetValue(const char* name, std::string* value) const override;
    bool SetValue(const char* name, const std::string& value) override;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_values;
};
