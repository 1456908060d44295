/*
 * Binds the session and the asking window's view into a set of hooks and hands them to the scan
 * procedures, which do the scanning. The hooks hold references to the view and this object, so
 * both must last until Run returns.
 */
#include "session/ScanCommand.h"

#include "session/ScanView.h"
#include "session/SessionCommands.h"
#include "si/SiParser.h"

CScanCommand::CScanCommand(ISessionCommands& session, IFrontEnd* device)
    : m_session(session), m_device(device), m_parser(std::make_unique<CSiParser>()) {}

CScanCommand::~CScanCommand() = default;

std::optional<ScanOutcome> CScanCommand::Run(bool bandScan, const ScanSettings& settings,
                                             IScanView& view) {
    // The second test refuses a scan asked for while another one's progress view is open.
    if (!CanRun() || m_running) return std::nullopt;
    ScanHooks hooks;
    hooks.setScanning = [this](bool on) { m_session.SetScanning(on); };
    hooks.busy = [&view](bool on) { view.Busy(on); };
    hooks.tearDownGraphs = [this] { m_session.TearDownGraphs(); };
    hooks.showTuning = [&view](std::int32_t frequencyKHz, int channel) {
        view.ShowTuning(frequencyKHz, channel);
    };
    hooks.runProgress = [this, &view](CChannelScan& scan) {
        // Set only while the progress view runs, so Stop and Running know of a scan just for that
        // time.
        m_running = &scan;
        view.RunProgress(scan);
        m_running = nullptr;
    };
    hooks.listChanged = [&view] { view.ListChanged(); };
    hooks.text = [&view](int id) { return view.Text(id); };
    hooks.tune = m_tune;
    m_parser->SetTextTables(m_session.TextTables());
    // Without a runner the hook stays empty.
    if (m_runner)
        hooks.runTuning = [this, &view](const std::function<bool()>& attempts) {
            return m_runner(attempts, view);
        };
    return bandScan ? RunBandScan(*m_device, *m_store, *m_parser, settings, hooks)
                    : RunOneChannelScan(*m_device, *m_store, *m_parser, settings, hooks);
}

void CScanCommand::Stop() {
    if (m_running) m_running->RequestStop();
}
