/*
 * Takes a scan command from opening the device to the saved channel list. CommonStart raises the
 * busy and scanning flags and opens the device; the one-channel command then looks for a tuning
 * that locks, while the band scan goes straight on. RunScan does the scan proper and publishes its
 * result. Each return path lowers both flags again, scanning before busy.
 */
#include "channels/ScanProcedures.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/LogFile.h"
#include "channels/ChannelStore.h"
#include "device/FrontEnd.h"
#include "si/SiParser.h"

namespace {

const char* const kModuleMissing =
    "Stecken Sie bitte zuerst Ihr Modul in den PCMCIA Schacht!\n\nPut please first your module "
    "into the PCMCIA slot!.";

std::string Text(const ScanHooks& hooks, int id, const char* english) {
    return hooks.text ? hooks.text(id) : std::string(english);
}

// The signed number typed as the channel; anything that is not a number gives 0 (invalid).
int ParseChannelNumber(const std::string& text) {
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    // Trailing blanks are fine, other text is not: "21 " gives 21, "21a" gives 0. "-5" gives -5,
    // which the caller's range check turns away.
    if (*end != '\0') return 0;
    return static_cast<int>(v);
}

// Common start of both commands; false when the module is missing (reported).
bool CommonStart(IFrontEnd& device, const ScanSettings& settings, const ScanHooks& hooks,
                 int& bandwidth) {
    if (hooks.busy) hooks.busy(true);
    if (hooks.setScanning) hooks.setScanning(true);
    if (hooks.tearDownGraphs) hooks.tearDownGraphs();
    // Graphs torn down above stay down when this fails; only the two flags are restored.
    if (!device.Open()) {
        ReportError("%s", kModuleMissing);
        if (hooks.setScanning) hooks.setScanning(false);
        if (hooks.busy) hooks.busy(false);
        return false;
    }
    const int mhz = settings.bandwidthMHz;
    bandwidth = mhz == 7 || mhz == 6 ? mhz : 8;
    return true;
}

// Progress view and thread, then views, file and the list-changed call. `tuning` configures
// the scan: the band scan's bandwidth, or the one-channel scan's locked tuning.
template <typename Configure>
void RunScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser, bool band, bool offset,
             const ScanHooks& hooks, Configure tuning) {
    CChannelScan scan(&device, &parser, &store.Combined());
    scan.SetStartCount(static_cast<int>(store.Combined().size()));
    scan.SetBandScan(band);
    scan.SetOffset(offset);
    tuning(scan);
    if (hooks.tune) scan.SetTuneFunction(hooks.tune);
    if (hooks.tuneRequest) scan.SetRequestTuneFunction(hooks.tuneRequest);
    if (hooks.runProgress)
        hooks.runProgress(scan);
    else
        scan.Start();
    // The progress view may have ended with the thread still merging into the combined list, so
    // the list must not be touched before this returns.
    scan.Wait();
    scan.SetListener(nullptr);
    // Split has to come before Save: Save rebuilds the combined list from the views, and records
    // the scan added are not in them yet.
    store.Split();
    store.Save();
    if (hooks.listChanged) hooks.listChanged();
}

}  // namespace

ScanOutcome RunOneChannelScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                              const ScanSettings& settings, const ScanHooks& hooks) {
    int bw = 8;
    if (!CommonStart(device, settings, hooks, bw)) return ScanOutcome::NoModule;

    const int ch = ParseChannelNumber(settings.channelText);
    // Text that is no number arrives as 0 and fails here, so nothing is tuned and the command ends
    // as NoSignal.
    const bool valid = ch >= 1 && ch <= (bw == 7 ? 14 : 69);
    bool locked = false;
    if (valid) {
        const std::int32_t f = PlanFrequency(ch, bw);
        if (hooks.showTuning) hooks.showTuning(f, ch);
        const int offset = bw == 7 ? 125 : 167;
        // The scan thread reads the tables at the tuning that locked (the last one tried):
        // DVB-T first, then DVB-T2 where the device receives it.
        TuneRequest tuned = ScanRequest(f, ch, bw, DeliverySystem::DvbT);
        // Captures this function's locals by reference, so a runTuning hook that uses another
        // thread must wait for the attempts to end before it returns.
        auto attempts = [&] {
            bool any = false;
            for (const DeliverySystem system : ScanSystems(&device)) {
                auto tune = [&](std::int32_t frequency) {
                    tuned = ScanRequest(frequency, ch, bw, system);
                    // The whole-request hook goes first. The plain tune hook cannot be told the
                    // delivery system, so it gets DVB-T only and other systems go to the device.
                    if (hooks.tuneRequest) return hooks.tuneRequest(tuned) != 0;
                    if (!hooks.tune || system != DeliverySystem::DvbT)
                        return device.Tune(tuned) != 0;
                    return hooks.tune(frequency, ch, bw) != 0;
                };
                // Stops at the first lock, which leaves `tuned` at the request that worked. With f
                // = 474000 at 8 MHz the order is 473833, 474000, 474167.
                if (settings.offset)
                    any = tune(f - offset) || tune(f) || tune(f + offset);
                else
                    any = tune(f);
                if (any) break;
            }
            return any;
        };
        locked = hooks.runTuning ? hooks.runTuning(attempts) : attempts();
        // Offset is false because `tuned` already holds the exact frequency. Without a lock the
        // list and its file stay untouched.
        if (locked)
            RunScan(device, store, parser, false, false, hooks,
                    [&](CChannelScan& scan) { scan.SetTuning(tuned); });
    }
    if (hooks.setScanning) hooks.setScanning(false);
    if (hooks.busy) hooks.busy(false);
    if (!locked) {
        ReportError("%s", Text(hooks, 251, "No Signal").c_str());
        return ScanOutcome::NoSignal;
    }
    return ScanOutcome::Scanned;
}

ScanOutcome RunBandScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                        const ScanSettings& settings, const ScanHooks& hooks) {
    int bw = 8;
    if (!CommonStart(device, settings, hooks, bw)) return ScanOutcome::NoModule;
    RunScan(device, store, parser, true, settings.offset, hooks,
            [&](CChannelScan& scan) { scan.SetBandwidth(bw); });
    if (hooks.setScanning) hooks.setScanning(false);
    if (hooks.busy) hooks.busy(false);
    return ScanOutcome::Scanned;
}
