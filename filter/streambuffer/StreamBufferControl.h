#pragma once
// The stream buffer (plugin file vornsbe.so): how the graph code drives it.
//
// Three elements and one plain object, all registered by the plugin:
//  - "vornsbesink" (the sink, named "Sink" in the sink graph): request pads "audio_%u"
//    (audio/mpeg, MPEG-1 layers) and "video_%u" (MPEG-1/2 video elementary stream). It muxes
//    what it gets into plain MPEG transport stream and writes it into rotating backing files.
//  - "vornsbeanalyzer" ("Analyzer"): in front of the sink's video input; passes the video
//    elementary stream through and marks the buffers a seek can start from (a sequence header
//    followed by an I picture): those lose GST_BUFFER_FLAG_DELTA_UNIT, all others carry it.
//  - "vornsbesrc" (the source, "Source" in the rendering graph): always pads "Audio" (first)
//    and "Video", each behind its own queue so the two branches run on their own threads. A
//    stream the buffered programme lacks ends at once (EOS) so the other one still plays. It
//    is not live: it plays from the files at the pace of the rendering graph's clock and, at
//    the live edge, waits for the sink to write more.
//  - the configuration object, type kStreamBufferConfigTypeName, made by
//    CreateStreamBufferConfig.
//
// Files: the sink writes into "<directory>/TempSBE", every file named "*.tmp": the profile
// (the path given to LockProfile, normally "<directory>/TempSBE/profile.tmp"; written
// atomically, so a torn-down build never leaves half a profile), the backing files
// "sbe-<id>-<n>.tmp" (plain transport stream: PAT, PMT, then the programme; each starts with
// PAT and PMT and a key picture). A sink deletes its backing files when it is finalized; after
// a crash they are ".tmp" files that any deletion of "TempSBE/*.tmp" removes.
//
// The buffer is bounded: at most the maximum backing-file count, each of the backing-file
// duration (stream time). Beyond the minimum count the oldest file goes as soon as no source
// plays from it; beyond the maximum it goes in any case. The sink also keeps a reserve of free
// space on the folder's volume (key value kKeyFreeSpaceReserveMiB, default 32 MiB): when the
// volume runs short it drops old files early, and when even that is not enough - or a write
// fails - buffering ends. Then the sink posts a GST_MESSAGE_WARNING whose text gives the
// reason, drops what it is given from then on (so the rest of the sink graph keeps running)
// and the source plays what was written and then ends.
//
// Reaching the interfaces: each element (and the configuration object) has one read-only
// G_TYPE_POINTER property per interface it answers, named by the interface's kProperty.
// QueryStreamBufferInterface<I>() reads it: E_NOINTERFACE when the object has no such
// property. Pointers belong to their object and stay valid for its lifetime; never delete
// them. Calls may come from any thread.
//
// Positions are in 100-ns units of stream time of the buffer: 0 is the first picture (or
// sound) the sink wrote; time runs with the programme's time stamps.
#include <gst/gst.h>

#include <cstdint>
#include <string>

#include "base/HResult.h"

inline constexpr const char* kStreamBufferPluginFile = "vornsbe.so";
inline constexpr const char* kStreamBufferSinkFactory = "vornsbesink";
inline constexpr const char* kStreamBufferSourceFactory = "vornsbesrc";
inline constexpr const char* kVideoStreamAnalyzerFactory = "vornsbeanalyzer";
inline constexpr const char* kStreamBufferConfigTypeName = "VornStreamBufferConfig";
inline constexpr const char* kStreamBufferSourceAudioPad = "Audio";
inline constexpr const char* kStreamBufferSourceVideoPad = "Video";
// The folder inside the directory that holds the profile and the backing files.
inline constexpr const char* kStreamBufferTempFolder = "TempSBE";

// Values kept in the stream buffer key (see IStreamBufferKey).
inline constexpr const char* kKeyDirectory = "Directory";
inline constexpr const char* kKeyBackingFileMin = "BackingFileCountMin";
inline constexpr const char* kKeyBackingFileMax = "BackingFileCountMax";
inline constexpr const char* kKeyBackingFileDuration = "BackingFileDurationSeconds";
inline constexpr const char* kKeyFreeSpaceReserveMiB = "FreeSpaceReserveMiB";

// Limits of the configuration: the smallest backing-file duration the engine takes, and the
// counts it accepts (1 <= min <= max <= kMaxBackingFiles).
inline constexpr std::uint32_t kMinBackingFileDuration = 15;
inline constexpr std::uint32_t kMaxBackingFiles = 100;
// Defaults when nothing was configured.
inline constexpr std::uint32_t kDefaultBackingFileMin = 4;
inline constexpr std::uint32_t kDefaultBackingFileMax = 6;
inline constexpr std::uint32_t kDefaultBackingFileDuration = 300;
// The free space the sink leaves on the folder's volume: a margin for everything else that
// writes there. The buffer's own files are not part of it (the oldest go first to make room),
// so on a nearly full volume the buffer shrinks towards one backing file before it ends.
inline constexpr std::int64_t kDefaultFreeSpaceReserveMiB = 32;

// The key the stream buffer keeps its settings in (see filter/streambuffer/StreamBufferKey.h
// for the machine-wide one). Objects without a key use the engine's own in-process key.
class IStreamBufferKey {
public:
    // False when the value is not set.
    virtual bool GetValue(const char* name, std::string* value) const = 0;
    // False when the key cannot be written.
    virtual bool SetValue(const char* name, const std::string& value) = 0;

protected:
    ~IStreamBufferKey() = default;
};

// On the sink, the source and the configuration object.
class IStreamBufferInitialize {
public:
    static constexpr const char* kProperty = "initialize";
    // Borrows the key (may be null: the engine's own key); call before anything else.
    virtual HRESULT SetHKEY(IStreamBufferKey* key) = 0;

protected:
    ~IStreamBufferInitialize() = default;
};

// On the configuration object; everything goes into its key.
class IStreamBufferConfigure {
public:
    static constexpr const char* kProperty = "configure";
    // E_INVALIDARG for a null or empty path; the folder must exist.
    virtual HRESULT SetDirectory(const char* directory) = 0;
    // E_FAIL when none was set.
    virtual HRESULT GetDirectory(std::string* directory) = 0;
    // E_INVALIDARG unless 1 <= min <= max <= kMaxBackingFiles.
    virtual HRESULT SetBackingFileCount(std::uint32_t min, std::uint32_t max) = 0;
    virtual HRESULT GetBackingFileCount(std::uint32_t* min, std::uint32_t* max) = 0;
    // E_INVALIDARG below kMinBackingFileDuration seconds.
    virtual HRESULT SetBackingFileDuration(std::uint32_t seconds) = 0;
    virtual HRESULT GetBackingFileDuration(std::uint32_t* seconds) = 0;

protected:
    ~IStreamBufferConfigure() = default;
};

// On the sink.
class IStreamBufferSink {
public:
    static constexpr const char* kProperty = "buffer-sink";
    // Ties this sink to a profile file: reads the settings from the key, creates the folder of
    // the profile when missing (one level) and writes the profile (replacing any file of that
    // name). E_INVALIDARG for a null path; E_FAIL when the profile cannot be written;
    // E_UNEXPECTED once the sink has started writing under another profile.
    virtual HRESULT LockProfile(const char* profilePath) = 0;

protected:
    ~IStreamBufferSink() = default;
};

// On the source.
class IFileSourceFilter {
public:
    static constexpr const char* kProperty = "file-source";
    // Attaches the source to the sink that locked the profile (the media type must be null).
    // E_FILE_NOT_FOUND when the file does not exist, E_FAIL when it is not a profile or its
    // sink is gone, E_INVALIDARG for a null path or a media type.
    virtual HRESULT Load(const char* profilePath, const void* mediaType) = 0;

protected:
    ~IFileSourceFilter() = default;
};

// The one time format: 100-ns units.
enum class StreamBufferTimeFormat { MediaTime = 1, Other = 2 };
inline constexpr StreamBufferTimeFormat TIME_FORMAT_MEDIA_TIME = StreamBufferTimeFormat::MediaTime;
// Positioning flags of SetPositions.
inline constexpr std::uint32_t AM_SEEKING_NoPositioning = 0;
inline constexpr std::uint32_t AM_SEEKING_AbsolutePositioning = 1;

// On the source. Before Load every call but SetTimeFormat answers E_UNEXPECTED.
class IStreamBufferMediaSeeking {
public:
    static constexpr const char* kProperty = "seeking";
    // E_INVALIDARG for any format but TIME_FORMAT_MEDIA_TIME.
    virtual HRESULT SetTimeFormat(StreamBufferTimeFormat format) = 0;
    // The buffered range: the earliest picture a seek can reach and the newest written time.
    // Either pointer may be null. Both 0 while nothing was written.
    virtual HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) = 0;
    // The position being played and the stop (the newest written time). Either may be null.
    virtual HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) = 0;
    // Plays from `*current` (absolute; clamped to the available range): from the last picture
    // a seek can start from at or before it. The stop is not changed (stopFlags must be
    // AM_SEEKING_NoPositioning). `*current` is updated to where playing starts.
    // E_POINTER for a null current, E_INVALIDARG for other flags.
    virtual HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags,
                                 std::int64_t* stop, std::uint32_t stopFlags) = 0;

protected:
    ~IStreamBufferMediaSeeking() = default;
};

// The interface I of a stream buffer element or configuration object.
template <class I>
HRESULT QueryStreamBufferInterface(gpointer object, I** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (object == nullptr || !G_IS_OBJECT(object)) return E_POINTER;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), I::kProperty) == nullptr)
        return E_NOINTERFACE;
    gpointer pointer = nullptr;
    g_object_get(object, I::kProperty, &pointer, nullptr);
    *out = static_cast<I*>(pointer);
    return *out != nullptr ? S_OK : E_NOINTERFACE;
}

// A new configuration object (a GObject, release with g_object_unref), or
// REGDB_E_CLASSNOTREG when the plugin is not loaded.
inline HRESULT CreateStreamBufferConfig(GObject** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const GType type = g_type_from_name(kStreamBufferConfigTypeName);
    if (type == 0) return REGDB_E_CLASSNOTREG;
    *out = G_OBJECT(g_object_new(type, nullptr));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
