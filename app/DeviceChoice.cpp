/*
 * Builds the list of receiving devices, picks one of them and words the outcome for the user. The
 * order ListDevices gives the list is also ChooseDevice's order of preference, and the index it
 * returns is valid for that same list. When nothing is usable, WhyNoDevice condenses the frontend
 * listing into one cause, which RefusalText turns into a message. DeviceLabel describes a single
 * entry, including what keeps a frontend from being opened. The functions share no state, and
 * texts are translated at the moment of the call, so a catalog has to be installed before.
 */
#include "app/DeviceChoice.h"

#include <QCoreApplication>

std::vector<DeviceCandidate> ListDevices(bool moduleListed, bool moduleUsable, bool emulator,
                                         const DvbFrontEndListing& listing) {
    std::vector<DeviceCandidate> devices;
    if (moduleListed)
        devices.push_back({DeviceKind::Module, vorn_device_choice::kModuleKey, moduleUsable, {}});
    if (emulator)
        devices.push_back(
            {DeviceKind::EmulatedModule, vorn_device_choice::kEmulatorKey, moduleUsable, {}});
    for (const DvbFrontEndEntry& entry : listing.frontends) {
        // A frontend that has a problem stays in the list even if it does not count as
        // terrestrial, so DeviceLabel can still show the user why it cannot be used.
        if (!vorn_dvb::IsTerrestrial(entry.info) && entry.problem == DvbOpenProblem::None)
            continue;  // listed, but receives neither DVB-T nor DVB-T2
        DeviceCandidate device;
        device.kind = DeviceKind::LinuxDvb;
        // The key is built from the adapter and frontend numbers, not from the receiver's name. If
        // the adapters are numbered differently at a later start, a stored key matches another
        // receiver or none.
        device.key = "dvb:" + vorn_dvb::ShortPath(entry.info);
        device.usable = vorn_dvb::IsUsable(entry);
        device.frontEnd = entry;
        devices.push_back(std::move(device));
    }
    return devices;
}

// A stored key counts when it matches exactly and its device is usable; otherwise list order
// decides. With the module usable at index 0 and the stored "dvb:adapter1/frontend0" busy at index
// 2, the answer is 0. The stored text is left alone here, so the same choice takes effect again
// once that device is usable.
int ChooseDevice(const std::vector<DeviceCandidate>& devices, const std::string& stored) {
    if (!stored.empty())
        for (std::size_t k = 0; k < devices.size(); ++k)
            if (devices[k].key == stored && devices[k].usable) return static_cast<int>(k);
    for (std::size_t k = 0; k < devices.size(); ++k)
        if (devices[k].usable) return static_cast<int>(k);
    return -1;
}

NoDeviceReason WhyNoDevice(const DvbFrontEndListing& listing) {
    NoDeviceReason reason;
    reason.path = listing.root;
    // A refusal of the listing as a whole is reported before any single frontend is looked at, and
    // the path stays the root.
    if (listing.problem == DvbOpenProblem::PermissionDenied) {
        reason.cause = DvbOpenProblem::PermissionDenied;
        return reason;
    }
    // Busy is searched through the whole list before permissions are: with adapter0 denied and
    // adapter1 in use, the answer is Busy with the path and holder of adapter1. If neither loop
    // finds anything, the defaults set at the top stand: NoDevices and the root.
    for (const DvbFrontEndEntry& e : listing.frontends)
        if (e.problem == DvbOpenProblem::Busy) {
            reason.cause = DvbOpenProblem::Busy;
            reason.path = e.info.frontendPath;
            reason.holder = e.holder;
            return reason;
        }
    for (const DvbFrontEndEntry& e : listing.frontends)
        if (e.problem == DvbOpenProblem::PermissionDenied) {
            reason.cause = DvbOpenProblem::PermissionDenied;
            reason.path = e.info.frontendPath;
            return reason;
        }
    return reason;
}

// The context "DeviceChoice" and the English text together are the lookup key in the catalog.
// Changing a text here without the catalogs makes that message appear in English.
QString RefusalText(const NoDeviceReason& reason) {
    const QString path = QString::fromStdString(reason.path);
    switch (reason.cause) {
        case DvbOpenProblem::PermissionDenied:
            return QCoreApplication::translate(
                       "DeviceChoice",
                       "The DVB receiver %1 cannot be opened: permission denied.\n\n"
                       "Add your user to the group video:\n"
                       "    sudo usermod -aG video $USER\n"
                       "then log out and log in again.")
                .arg(path);
        case DvbOpenProblem::Busy:
            // Both values go into one arg() call, which replaces the markers in a single pass.
            // Chained calls would treat a "%2" inside the path as a marker of their own.
            if (!reason.holder.empty())
                return QCoreApplication::translate(
                           "DeviceChoice",
                           "The DVB receiver %1 is in use by another program (%2).\n\n"
                           "Close that program and start again.")
                    .arg(path, QString::fromStdString(reason.holder));
            return QCoreApplication::translate(
                       "DeviceChoice",
                       "The DVB receiver %1 is in use by another program.\n\n"
                       "Close that program and start again.")
                .arg(path);
        default:
            return QCoreApplication::translate(
                       "DeviceChoice",
                       "No receiver found.\n\n"
                       "Neither the module's driver is installed nor is there a Linux DVB "
                       "adapter (%1 is missing or has no frontend).\n"
                       "Plug in the DVB-T/T2 receiver and check that its driver and firmware "
                       "are installed: the kernel log (dmesg) names missing firmware.")
                .arg(path);
    }
}

// The module kinds return a fixed name at once; the rest builds the label of a Linux frontend in
// steps. One held by a program "tvapp" reads "Linux DVB: Name (adapter0/frontend0, DVB-T/T2) - in
// use (tvapp)".
QString DeviceLabel(const DeviceCandidate& device) {
    switch (device.kind) {
        case DeviceKind::Module:
            return QCoreApplication::translate("DeviceChoice", "Receiver module");
        case DeviceKind::EmulatedModule:
            return QCoreApplication::translate("DeviceChoice", "Emulated module");
        case DeviceKind::LinuxDvb:
            break;
    }
    const DvbFrontEndInfo& info = device.frontEnd.info;
    QString details = QString::fromStdString(vorn_dvb::ShortPath(info));
    const std::string systems = vorn_dvb::SystemsText(info.systems);
    // Without any known system the comma is left out too, so the brackets hold just the short
    // path.
    if (!systems.empty()) details += QStringLiteral(", ") + QString::fromStdString(systems);
    QString label =
        QCoreApplication::translate("DeviceChoice", "Linux DVB: %1 (%2)")
            .arg(info.name.empty() ? QCoreApplication::translate("DeviceChoice", "unknown")
                                   : QString::fromStdString(info.name),
                 details);
    switch (device.frontEnd.problem) {
        case DvbOpenProblem::PermissionDenied:
            label += QStringLiteral(" - ") +
                     QCoreApplication::translate("DeviceChoice", "permission denied");
            break;
        case DvbOpenProblem::Busy:
            label += QStringLiteral(" - ") + QCoreApplication::translate("DeviceChoice", "in use");
            if (!device.frontEnd.holder.empty())
                label +=
                    QStringLiteral(" (%1)").arg(QString::fromStdString(device.frontEnd.holder));
            break;
        case DvbOpenProblem::Other:
            label += QStringLiteral(" - ") +
                     QCoreApplication::translate("DeviceChoice", "cannot be opened");
            break;
        default:
            break;
    }
    return label;
}
