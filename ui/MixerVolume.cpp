/*
 * Controls the volume of one mixer line per controller and reports changes made elsewhere. Open
 * picks the line, caches its range and enters the controller in the slot of its variant; Close
 * undoes this, and Open may follow again. Two groups of socket notifiers bring events in through
 * the Qt event loop: those of the line lead to OnMixerChange and end with Close, those of
 * WatchForLine lead to OnLinesChanged and last until destruction. StepVolume and VolumeOsdText
 * build the volume keys' step and its display text on top.
 */
#include "ui/MixerVolume.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdint>
#include <cstdio>

namespace {
// These pointers do not own their controllers. A later controller of the same variant takes over
// the slot, which is why Close and the destructor clear it only if it still points to themselves.
CMixerVolume* g_master = nullptr;
CMixerVolume* g_wave = nullptr;

CMixerVolume*& InstanceSlot(CMixerVolume::Variant variant) {
    return variant == CMixerVolume::Variant::MasterOutput ? g_master : g_wave;
}
}  // namespace

const char* CMixerVolume::LineName(Variant variant) {
    return variant == Variant::MasterOutput ? "Master" : "PCM";
}

const char* CMixerVolume::WindowName(Variant variant) {
    return variant == Variant::MasterOutput ? "Master Output Volume Msg Wnd"
                                            : "Wave Output Volume Msg Wnd";
}

CMixerVolume* CMixerVolume::Instance(Variant variant) {
    return InstanceSlot(variant);
}

CMixerVolume::CMixerVolume(Variant variant, std::shared_ptr<IMixerBackend> backend)
    : m_variant(variant), m_backend(backend ? std::move(backend) : DefaultMixerBackend()) {
    Open();
}

std::unique_ptr<IMixerLine> CMixerVolume::OpenVariantLine() {
    const char* pcm = LineName(Variant::WaveOutput);
    const char* master = LineName(Variant::MasterOutput);
    if (m_variant == Variant::WaveOutput) {
        m_lineName = pcm;
        if (auto line = m_backend->OpenLine(pcm)) return line;
        // A sound server's plugin (and many a card) has no PCM line: the slider drives Master.
        m_lineName = master;
        return m_backend->OpenLine(master);
    }
    // Master is held at its maximum only beside a wave line of its own; without one it is the
    // line the wave controller drives, and this controller leaves it alone.
    m_lineName = master;
    // The PCM line is opened only as a test and released again at once.
    if (!m_backend->OpenLine(pcm)) return nullptr;
    return m_backend->OpenLine(master);
}

void CMixerVolume::Open() {
    if (!m_backend) return;
    m_line = OpenVariantLine();
    if (!m_line) {  // no mixer or no such line: stays closed
        m_lineName.clear();
        return;
    }
    m_opened = true;
    m_lineFound = true;
    // The slot is filled only after a line was found, so Instance returns null for a variant whose
    // controller stayed closed.
    InstanceSlot(m_variant) = this;
    m_channels = m_line->Channels();
    m_volumeAvailable = m_line->HasVolume();
    if (m_volumeAvailable) {
        m_minimum = m_line->Minimum();
        m_maximum = m_line->Maximum();
        m_steps = m_line->Steps();
        // A reversed range counts as having no volume: the line stays open, but the getters answer
        // -1 and SetVolume does nothing.
        if (m_minimum > m_maximum) m_volumeAvailable = false;
    }
    WatchDescriptors();
}

CMixerVolume::~CMixerVolume() {
    // Close leaves these notifiers alone because they must still report a line that comes back, so
    // they are deleted here.
    for (QSocketNotifier* n : m_watchNotifiers) delete n;
    if (m_opened) Close();
    if (InstanceSlot(m_variant) == this) InstanceSlot(m_variant) = nullptr;
}

void CMixerVolume::Close() {
    for (QSocketNotifier* n : m_notifiers) delete n;
    m_notifiers.clear();
    m_line.reset();
    m_lineName.clear();
    m_opened = false;
    m_lineFound = false;
    m_volumeAvailable = false;
    m_minimum = -1;
    m_maximum = -1;
    m_steps = 0;
    if (InstanceSlot(m_variant) == this) InstanceSlot(m_variant) = nullptr;
}

void CMixerVolume::WatchForLine(std::function<void()> changed) {
    // A repeated call replaces only the callback; an existing watch and its notifiers are kept.
    m_linesChanged = std::move(changed);
    if (m_watch || !m_backend || QCoreApplication::instance() == nullptr) return;
    m_watch = m_backend->WatchLines();
    if (!m_watch) return;
    for (int fd : m_watch->PollDescriptors()) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
        // The notifier is its own context object, so deleting it also ends the connection that
        // captures this.
        QObject::connect(n, &QSocketNotifier::activated, n, [this] { OnLinesChanged(); });
        m_watchNotifiers.push_back(n);
    }
}

void CMixerVolume::OnLinesChanged() {
    if (m_watch && !m_watch->HandleEvents()) return;
    // A line that went away answers no volume any more: it is dropped and looked for again.
    if (m_lineFound && m_volumeAvailable && GetVolume() == -1) Close();
    // Reopening in the same pass lets a wave controller whose PCM line vanished fall back to
    // Master at once. While Master answers, it is not moved back to PCM. The callback runs even if
    // no line was found, so the owner can update its controls.
    if (!m_lineFound) Open();
    if (m_linesChanged) m_linesChanged();
}

void CMixerVolume::WatchDescriptors() {
    // The notifiers need the Qt event loop of the user-interface thread.
    if (QCoreApplication::instance() == nullptr) return;
    for (int fd : m_line->PollDescriptors()) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(n, &QSocketNotifier::activated, n, [this] { OnMixerChange(); });
        m_notifiers.push_back(n);
    }
}

void CMixerVolume::OnMixerChange() {
    if (!m_line) return;
    if (!m_line->HandleEvents()) return;
    const long volume = GetVolume();
    // A failed reading (-1) is not passed on. The callback gets the same volume in both of its
    // first two arguments.
    if (volume != -1 && m_callback) m_callback(volume, volume, m_userData);
}

bool CMixerVolume::IsAvailable() const {
    return m_volumeAvailable;
}

void CMixerVolume::Enable() {
    if (m_lineFound && m_line) m_line->SetEnabled(true);
}

void CMixerVolume::Disable() {
    if (m_lineFound && m_line) m_line->SetEnabled(false);
}

long CMixerVolume::GetSteps() const {
    return m_volumeAvailable ? m_steps : -1;
}
long CMixerVolume::GetMin() const {
    return m_volumeAvailable ? m_minimum : -1;
}
long CMixerVolume::GetMax() const {
    return m_volumeAvailable ? m_maximum : -1;
}

long CMixerVolume::GetVolume() const {
    if (!m_volumeAvailable || !m_line) return -1;
    long value = -1;
    if (!m_line->GetVolume(&value)) return -1;
    return value;
}

void CMixerVolume::SetVolume(long value) {
    if (!m_volumeAvailable || !m_line) return;
    // Values outside the range are ignored, not clamped, so callers such as StepVolume have to
    // clamp first.
    if (value < m_minimum || value > m_maximum) return;
    m_line->SetVolume(value);
}

void CMixerVolume::SetCallback(Callback callback, unsigned long userData) {
    m_callback = callback;
    m_userData = userData;
}

// Moves the volume by about 5 percent and snaps it down to a multiple of that. For a range of 0 to
// 65535, step is 655 and five is 3275: from 32768 up gives 36043, snapped to 36025, which is shown
// as 55 percent.
VolumeStepResult StepVolume(CMixerVolume& wave, bool up) {
    VolumeStepResult result;
    const long maximum = wave.GetMax();
    const long minimum = wave.GetMin();
    const std::uint32_t step =
        static_cast<std::uint32_t>(maximum - minimum) / 100u;  // unsigned, as the mixer counts
    // This covers ranges narrower than 100 and also a line without volume, where both limits are
    // -1 and their difference is 0. It also keeps the divisions below from dividing by zero.
    if (step == 0) return result;
    const std::int32_t five = static_cast<std::int32_t>(5 * step);
    std::int32_t value = static_cast<std::int32_t>(wave.GetVolume()) + (up ? five : -five);
    // Down to a multiple of 5 x step, in unsigned arithmetic: a value that went below zero stays
    // below zero and ends at the minimum.
    std::uint32_t u = static_cast<std::uint32_t>(value);
    u -= u % static_cast<std::uint32_t>(five);
    value = static_cast<std::int32_t>(u);
    if (value > maximum) value = static_cast<std::int32_t>(maximum);
    if (value < minimum) value = static_cast<std::int32_t>(minimum);
    wave.SetVolume(value);
    // This is set even when clamping left the volume where it was, so a further step up at the
    // maximum still yields a percentage to show.
    result.changed = true;
    result.volume = value;
    result.percent = value / static_cast<std::int32_t>(step);
    return result;
}

std::string VolumeOsdText(const std::string& volumeWord, long percent) {
    char text[128];
    // snprintf cuts an overlong word to fit the buffer and still terminates the text. "Volume" and
    // 55 give "Volume 55%".
    std::snprintf(text, sizeof text, "%s %ld%c", volumeWord.c_str(), percent, '%');
    return text;
}
