// "vornmix": a software ALSA control plugin for tests. It offers a card with the two lines the
// viewer uses, each with a stereo playback volume (0..65535) and a playback switch:
//   "Master Playback Volume", "Master Playback Switch", "PCM Playback Volume",
//   "PCM Playback Switch".
// Every control handle opened in a process shares one set of values (as handles on one sound
// card do), and a change made through one handle is announced as an event on every handle, so
// a second handle in a test plays "another program" changing the volume.
//
// Enabled through ALSA_CONFIG_PATH with a configuration such as
//   ctl_type.vornmix { lib "/path/to/libasound_module_ctl_vornmix.so" }
//   ctl.!default { type vornmix }
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr long kMax = 65535;
constexpr unsigned kChannels = 2;
constexpr const char* kNames[] = {"Master Playback Volume", "Master Playback Switch",
                                  "PCM Playback Volume", "PCM Playback Switch"};
constexpr int kCount = 4;

// Keys are indexes into kNames, where volumes and switches alternate: key 2 is "PCM Playback
// Volume", key 3 its switch (3 % 2 == 1). A new control has to keep that alternation.
bool IsSwitch(int key) {
    return key % 2 == 1;
}

// One open control handle. ALSA keeps a pointer to `ext`, so an instance stays on the heap at a
// fixed address until Close. The read end of `pipe` is what the program polls; `events` holds the
// changed keys still to be reported.
struct Instance {
    snd_ctl_ext_t ext{};
    int pipe[2] = {-1, -1};
    std::deque<int> events;
};

// `values` is indexed by key, then channel. `lock` guards the values, the instance list and the
// event queue of every listed instance, because a write through one handle fills the queues of
// others.
struct Card {
    std::mutex lock;
    std::array<std::array<long, kChannels>, kCount> values{
        {{40000, 40000}, {1, 1}, {30000, 30000}, {1, 1}}};
    std::vector<Instance*> instances;
};

Card& TheCard() {
    static Card card;
    return card;
}

Instance* Of(snd_ctl_ext_t* ext) {
    return static_cast<Instance*>(ext->private_data);
}

void Close(snd_ctl_ext_t* ext) {
    Instance* self = Of(ext);
    {
        Card& card = TheCard();
        std::lock_guard<std::mutex> g(card.lock);
        // Leaving the list under the lock comes first: WriteInteger walks that list and would
        // otherwise write to a closed pipe or a deleted instance.
        std::erase(card.instances, self);
    }
    close(self->pipe[0]);
    close(self->pipe[1]);
    delete self;
}

int ElemCount(snd_ctl_ext_t*) {
    return kCount;
}

int ElemList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
    if (offset >= static_cast<unsigned>(kCount)) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kNames[offset]);
    return 0;
}

// Only the name is compared; interface and index play no part. The position found becomes the key
// that the other callbacks receive.
snd_ctl_ext_key_t FindElem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int k = 0; k < kCount; ++k)
        if (std::strcmp(name, kNames[k]) == 0) return static_cast<snd_ctl_ext_key_t>(k);
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                 unsigned int* count) {
    if (key >= static_cast<snd_ctl_ext_key_t>(kCount)) return -EINVAL;
    *type = IsSwitch(static_cast<int>(key)) ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = kChannels;
    return 0;
}

int GetIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
    if (key >= static_cast<snd_ctl_ext_key_t>(kCount)) return -EINVAL;
    *imin = 0;
    *imax = IsSwitch(static_cast<int>(key)) ? 1 : kMax;
    *istep = 1;
    return 0;
}

int ReadInteger(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* value) {
    if (key >= static_cast<snd_ctl_ext_key_t>(kCount)) return -EINVAL;
    Card& card = TheCard();
    std::lock_guard<std::mutex> g(card.lock);
    for (unsigned c = 0; c < kChannels; ++c) value[c] = card.values[key][c];
    return 0;
}

// Returns 1 when a channel took a new value and 0 when nothing changed, in which case no event
// goes out. Writing 40000 to both channels of key 0 in the starting state gives 0.
int WriteInteger(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* value) {
    if (key >= static_cast<snd_ctl_ext_key_t>(kCount)) return -EINVAL;
    const long top = IsSwitch(static_cast<int>(key)) ? 1 : kMax;
    Card& card = TheCard();
    std::lock_guard<std::mutex> g(card.lock);
    bool changed = false;
    for (unsigned c = 0; c < kChannels; ++c) {
        if (value[c] < 0 || value[c] > top) return -EINVAL;
        // Once true, `changed` stays true: with 40000/40000 stored, writing 40000/20000 leaves it
        // false after the first channel and sets it on the second.
        changed = changed || card.values[key][c] != value[c];
        card.values[key][c] = value[c];
    }
    if (!changed) return 0;
    // The writing handle is in this list too, so it hears of its own change if it has subscribed.
    for (Instance* other : card.instances) {
        // A handle without a subscription gets nothing queued, since it may never read its events.
        if (!other->ext.subscribed) continue;
        other->events.push_back(static_cast<int>(key));
        // One byte goes with each queued key, so the descriptor stays readable while events wait.
        // The pipe does not block, so a full one cannot stall this loop while the card lock is
        // held.
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(other->pipe[1], &byte, 1);
    }
    return 1;
}

// Nothing to do here: alsa-lib itself keeps `ext.subscribed`, which WriteInteger consults.
void SubscribeEvents(snd_ctl_ext_t*, int) {}

// Delivers one event per call, oldest first, taking one byte and one key together. An empty queue
// answers -EAGAIN, which tells the caller that it has read everything.
int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* eventMask) {
    Instance* self = Of(ext);
    Card& card = TheCard();
    std::lock_guard<std::mutex> g(card.lock);
    char byte;
    [[maybe_unused]] ssize_t n = read(self->pipe[0], &byte, 1);
    if (self->events.empty()) return -EAGAIN;
    const int key = self->events.front();
    self->events.pop_front();
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kNames[key]);
    *eventMask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t cb{};
    cb.close = Close;
    cb.elem_count = ElemCount;
    cb.elem_list = ElemList;
    cb.find_elem = FindElem;
    cb.get_attribute = GetAttribute;
    cb.get_integer_info = GetIntegerInfo;
    cb.read_integer = ReadInteger;
    cb.write_integer = WriteInteger;
    cb.subscribe_events = SubscribeEvents;
    cb.read_event = ReadEvent;
    return cb;
}();

}  // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(vornmix) {
    (void)root;
    (void)conf;
    auto* self = new Instance;
    // Non-blocking matters for ReadEvent, which reads the pipe before looking at the queue: with
    // no event waiting, a blocking read would hang there holding the card lock.
    if (pipe2(self->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        delete self;
        return -errno;
    }
    snd_ctl_ext_t& ext = self->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    // The instance starts zeroed, so copying at most size - 1 characters leaves each text
    // terminated.
    std::strncpy(ext.id, "vornmix", sizeof ext.id - 1);
    std::strncpy(ext.driver, "vornmix", sizeof ext.driver - 1);
    std::strncpy(ext.name, "VornTV test mixer", sizeof ext.name - 1);
    std::strncpy(ext.longname, "VornTV software test mixer", sizeof ext.longname - 1);
    std::strncpy(ext.mixername, "VornTV test mixer", sizeof ext.mixername - 1);
    ext.poll_fd = self->pipe[0];
    ext.callback = &kCallbacks;
    ext.private_data = self;
    // The instance is not in the card's list yet, so a failure only has to undo the pipe and the
    // allocation.
    const int err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0) {
        close(self->pipe[0]);
        close(self->pipe[1]);
        delete self;
        return err;
    }
    {
        Card& card = TheCard();
        std::lock_guard<std::mutex> g(card.lock);
        // From here on, writes through other handles can reach this instance.
        card.instances.push_back(self);
    }
    *handlep = ext.handle;
    return 0;
}

// Exports the versioned symbol that alsa-lib checks when it loads the plugin.
SND_CTL_PLUGIN_SYMBOL(vornmix);

}  // extern "C"
