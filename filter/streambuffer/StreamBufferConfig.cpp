/*
 * Keeps the stream buffer's settings in a key and gives access to them through two interfaces of
 * one C++ object, wrapped in a GObject. Setters check their arguments and store text in the key;
 * the numeric getters read it back through StreamBufferSettings. Until SetHKEY supplies a key, the
 * one shared by the whole process is used, so separate configuration objects then see the same
 * values.
 */
#include "filter/streambuffer/StreamBufferConfig.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "filter/streambuffer/StreamBufferKey.h"
#include "filter/streambuffer/StreamBufferRing.h"

// Created on the first call, which C++ makes thread-safe, and deliberately not deleted, so the
// pointer stays valid until the process ends.
IStreamBufferKey* EngineStreamBufferKey() {
    static CMemoryStreamBufferKey* key = new CMemoryStreamBufferKey;
    return key;
}

namespace {

class CStreamBufferConfig final : public IStreamBufferInitialize, public IStreamBufferConfigure {
public:
    HRESULT SetHKEY(IStreamBufferKey* key) override {
        // The key is not owned: it must outlive its use here. Null switches back to the shared
        // key.
        m_key.store(key);
        return S_OK;
    }
    HRESULT SetDirectory(const char* directory) override {
        if (directory == nullptr || *directory == '\0') return E_INVALIDARG;
        std::error_code ec;
        // The error_code overload reports trouble as false instead of throwing, so a missing or
        // unreadable path gives E_FAIL.
        if (!std::filesystem::is_directory(directory, ec)) return E_FAIL;
        return Key()->SetValue(kKeyDirectory, directory) ? S_OK : E_FAIL;
    }
    HRESULT GetDirectory(std::string* directory) override {
        if (directory == nullptr) return E_POINTER;
        return Key()->GetValue(kKeyDirectory, directory) ? S_OK : E_FAIL;
    }
    HRESULT SetBackingFileCount(std::uint32_t min, std::uint32_t max) override {
        // Requires 1 <= min <= max <= kMaxBackingFiles; a min of 4 with a max of 3 is refused
        // before anything is stored.
        if (min < 1 || min > max || max > kMaxBackingFiles) return E_INVALIDARG;
        // Fetched once so that both values go to the same key even if SetHKEY runs in between.
        IStreamBufferKey* key = Key();
        return key->SetValue(kKeyBackingFileMin, std::to_string(min)) &&
                       key->SetValue(kKeyBackingFileMax, std::to_string(max))
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT GetBackingFileCount(std::uint32_t* min, std::uint32_t* max) override {
        if (min == nullptr || max == nullptr) return E_POINTER;
        // Goes through the settings parser, so callers get the values it derives from the key, not
        // the stored text.
        const StreamBufferSettings settings = StreamBufferSettings::FromKey(Key());
        *min = settings.minFiles;
        *max = settings.maxFiles;
        return S_OK;
    }
    HRESULT SetBackingFileDuration(std::uint32_t seconds) override {
        if (seconds < kMinBackingFileDuration) return E_INVALIDARG;
        return Key()->SetValue(kKeyBackingFileDuration, std::to_string(seconds)) ? S_OK : E_FAIL;
    }
    HRESULT GetBackingFileDuration(std::uint32_t* seconds) override {
        if (seconds == nullptr) return E_POINTER;
        *seconds = StreamBufferSettings::FromKey(Key()).durationSeconds;
        return S_OK;
    }

private:
    IStreamBufferKey* Key() const {
        // One load serves both the test and the result, so a change by another thread cannot slip
        // a null through.
        IStreamBufferKey* key = m_key.load();
        return key != nullptr ? key : EngineStreamBufferKey();
    }
    std::atomic<IStreamBufferKey*> m_key{nullptr};
};

}  // namespace

struct _VornStreamBufferConfig {
    GObject parent;
    CStreamBufferConfig* config;
};

enum { PROP_0, PROP_INITIALIZE, PROP_CONFIGURE };

G_DEFINE_TYPE(VornStreamBufferConfig, vorn_stream_buffer_config, G_TYPE_OBJECT)

static void vorn_stream_buffer_config_init(VornStreamBufferConfig* self) {
    self->config = new CStreamBufferConfig;
}

static void vorn_stream_buffer_config_finalize(GObject* object) {
    // The object goes first, while the instance that points to it still exists.
    delete VORN_STREAM_BUFFER_CONFIG(object)->config;
    G_OBJECT_CLASS(vorn_stream_buffer_config_parent_class)->finalize(object);
}

static void vorn_stream_buffer_config_get_property(GObject* object, guint id, GValue* value,
                                                   GParamSpec* pspec) {
    CStreamBufferConfig* config = VORN_STREAM_BUFFER_CONFIG(object)->config;
    switch (id) {
        case PROP_INITIALIZE:
            // The two interfaces are separate bases and can lie at different addresses, so the
            // cast must match the type the reader casts back to. Both pointers are borrowed from
            // this object.
            g_value_set_pointer(value, static_cast<IStreamBufferInitialize*>(config));
            break;
        case PROP_CONFIGURE:
            g_value_set_pointer(value, static_cast<IStreamBufferConfigure*>(config));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static void vorn_stream_buffer_config_class_init(VornStreamBufferConfigClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    gobjectClass->finalize = vorn_stream_buffer_config_finalize;
    gobjectClass->get_property = vorn_stream_buffer_config_get_property;
    // Read-only, and the strings are not copied, so they must last as long as the class.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobjectClass, PROP_INITIALIZE,
        g_param_spec_pointer(IStreamBufferInitialize::kProperty, "Initialize",
                             "The IStreamBufferInitialize* of this object", flags));
    g_object_class_install_property(
        gobjectClass, PROP_CONFIGURE,
        g_param_spec_pointer(IStreamBufferConfigure::kProperty, "Configure",
                             "The IStreamBufferConfigure* of this object", flags));
}
