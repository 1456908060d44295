// The ALSA simple-mixer backend: one snd_mixer handle per line, attached to the default card
// (or the device named by $VORNTV_MIXER_DEVICE).
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

#include "ui/mixer/MixerBackend.h"

namespace {

// The file descriptors that tell of the mixer's changes (watched by the user interface).
std::vector<int> MixerPollDescriptors(snd_mixer_t* mixer) {
    std::vector<int> fds;
    const int count = snd_mixer_poll_descriptors_count(mixer);
    if (count <= 0) return fds;
    std::vector<pollfd> pfds(static_cast<size_t>(count));
    const int got = snd_mixer_poll_descriptors(mixer, pfds.data(), count);
    for (int i = 0; i < got; ++i) fds.push_back(pfds[static_cast<size_t>(i)].fd);
    return fds;
}

// Looking for a mixer on a machine without a sound card is an expected outcome, not an error
// worth alsa-lib's messages on stderr.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct CQuietAlsa {
    CQuietAlsa() { snd_lib_error_set_handler(&QuietAlsaErrors); }
    ~CQuietAlsa() { snd_lib_error_set_handler(nullptr); }
};

class CAlsaMixerLine : public IMixerLine {
public:
    CAlsaMixerLine(snd_mixer_t* mixer, snd_mixer_elem_t* elem) : m_mixer(mixer), m_elem(elem) {
        m_hasVolume = snd_mixer_selem_has_playback_volume(m_elem) != 0 &&
                      snd_mixer_selem_is_active(m_elem) != 0;
        if (m_hasVolume &&
            snd_mixer_selem_get_playback_volume_range(m_elem, &m_minimum, &m_maximum) < 0)
            m_hasVolume = false;
        if (snd_mixer_selem_is_playback_mono(m_elem)) {
            m_channels = 1;
        } else {
            for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
                if (snd_mixer_selem_has_playback_channel(
                        m_elem, static_cast<snd_mixer_selem_channel_id_t>(ch)))
                    ++m_channels;
            if (m_channels == 0) m_channels = 1;
        }
        snd_mixer_elem_set_callback_private(m_elem, this);
        snd_mixer_elem_set_callback(m_elem, &CAlsaMixerLine::ElemEvent);
    }

    ~CAlsaMixerLine() override {
        if (m_elem) snd_mixer_elem_set_callback(m_elem, nullptr);
        snd_mixer_close(m_mixer);
    }

    bool HasVolume() const override { return m_hasVolume; }
    long Minimum() const override { return m_hasVolume ? m_minimum : -1; }
    long Maximum() const override { return m_hasVolume ? m_maximum : -1; }
    long Steps() const override { return m_hasVolume ? m_maximum - m_minimum + 1 : -1; }
    int Channels() const override { return m_channels; }

    bool GetVolume(long* value) const override {
        if (!m_hasVolume || !m_elem) return false;
        return snd_mixer_selem_get_playback_volume(m_elem, FirstChannel(), value) >= 0;
    }

    bool SetVolume(long value) override {
        if (!m_hasVolume || !m_elem) return false;
        return snd_mixer_selem_set_playback_volume_all(m_elem, value) >= 0;
    }

    bool SetEnabled(bool enabled) override {
        if (!m_elem) return false;
        bool ok = true;
        if (snd_mixer_selem_has_playback_switch(m_elem))
            ok = snd_mixer_selem_set_playback_switch_all(m_elem, enabled ? 1 : 0) >= 0 && ok;
        // A line that routes sources through an enumerated selector has no "all sources"
        // state in ALSA; it is left as it is.
        return ok;
    }

    std::vector<int> PollDescriptors() const override { return MixerPollDescriptors(m_mixer); }

    bool HandleEvents() override {
        m_changed = false;
        snd_mixer_handle_events(m_mixer);
        return m_changed;
    }

private:
    snd_mixer_selem_channel_id_t FirstChannel() const {
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
            if (snd_mixer_selem_has_playback_channel(m_elem, id)) return id;
        }
        return SND_MIXER_SCHN_MONO;
    }

    static int ElemEvent(snd_mixer_elem_t* elem, unsigned int mask) {
        auto* self = static_cast<CAlsaMixerLine*>(snd_mixer_elem_get_callback_private(elem));
        if (!self) return 0;
        if (mask == SND_CTL_EVENT_MASK_REMOVE) {
            // The element goes away (the card was unplugged) and alsa-lib frees it after this
            // call: the line answers "no volume" from now on instead of touching freed memory.
            self->m_elem = nullptr;
        } else if (mask & SND_CTL_EVENT_MASK_VALUE) {
            self->m_changed = true;
        }
        return 0;
    }

    snd_mixer_t* m_mixer;
    snd_mixer_elem_t* m_elem;
    bool m_hasVolume = false;
    long m_minimum = -1;
    long m_maximum = -1;
    int m_channels = 0;
    bool m_changed = false;
};

// A loaded simple-mixer handle on `device`, or nullptr (no such device, no mixer).
snd_mixer_t* OpenMixer(const std::string& device) {
    CQuietAlsa quiet;
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0 || mixer == nullptr) return nullptr;
    if (snd_mixer_attach(mixer, device.c_str()) < 0 ||
        snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return mixer;
}

// Lines that come or go arrive as element additions and removals on a mixer handle of its own.
class CAlsaMixerWatch : public IMixerWatch {
public:
    explicit CAlsaMixerWatch(snd_mixer_t* mixer) : m_mixer(mixer) {
        snd_mixer_set_callback_private(m_mixer, this);
        snd_mixer_set_callback(m_mixer, &CAlsaMixerWatch::MixerEvent);
        // Elements loaded before the callback was set report their removal to it as well.
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
            Follow(e);
    }
    ~CAlsaMixerWatch() override { snd_mixer_close(m_mixer); }

    std::vector<int> PollDescriptors() const override { return MixerPollDescriptors(m_mixer); }

    bool HandleEvents() override {
        m_changed = false;
        snd_mixer_handle_events(m_mixer);
        return m_changed;
    }

private:
    void Follow(snd_mixer_elem_t* elem) {
        snd_mixer_elem_set_callback_private(elem, this);
        snd_mixer_elem_set_callback(elem, &CAlsaMixerWatch::ElemEvent);
    }
    static int MixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem) {
        auto* self = static_cast<CAlsaMixerWatch*>(snd_mixer_get_callback_private(mixer));
        if (self && (mask & SND_CTL_EVENT_MASK_ADD)) {
            self->m_changed = true;
            if (elem) self->Follow(elem);
        }
        return 0;
    }
    static int ElemEvent(snd_mixer_elem_t* elem, unsigned int mask) {
        auto* self = static_cast<CAlsaMixerWatch*>(snd_mixer_elem_get_callback_private(elem));
        if (self && mask == SND_CTL_EVENT_MASK_REMOVE) self->m_changed = true;
        return 0;
    }

    snd_mixer_t* m_mixer;
    bool m_changed = false;
};

class CAlsaMixerBackend : public IMixerBackend {
public:
    explicit CAlsaMixerBackend(std::string device) : m_device(std::move(device)) {}

    std::unique_ptr<IMixerLine> OpenLine(const std::string& name) override {
        if (m_device == "none") return nullptr;
        snd_mixer_t* mixer = OpenMixer(m_device);
        if (mixer == nullptr) return nullptr;
        snd_mixer_selem_id_t* sid = nullptr;
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_index(sid, 0);
        snd_mixer_selem_id_set_name(sid, name.c_str());
        snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
        if (elem == nullptr) {
            snd_mixer_close(mixer);
            return nullptr;
        }
        return std::make_unique<CAlsaMixerLine>(mixer, elem);
    }

    std::unique_ptr<IMixerWatch> WatchLines() override {
        if (m_device == "none") return nullptr;
        snd_mixer_t* mixer = OpenMixer(m_device);
        if (mixer == nullptr) return nullptr;
        return std::make_unique<CAlsaMixerWatch>(mixer);
    }

private:
    std::string m_device;
};

}  // namespace

std::shared_ptr<IMixerBackend> DefaultMixerBackend() {
    const char* device = std::getenv("VORNTV_MIXER_DEVICE");
    return std::make_shared<CAlsaMixerBackend>(device && *device ? device : "default");
}
