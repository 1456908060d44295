#pragma once
// CPrivateBus: a D-Bus daemon of the test's own, listening on a socket in a private temporary
// folder, with a session bus's permissive policy (anyone may own a name, call and signal). It
// ends with the object. Address() is empty when dbus-daemon is missing or did not start; the
// tests then skip.
#include <QProcess>
#include <QString>
#include <memory>

#include "tests/common/TempFolder.h"

namespace vorn_test {

class CPrivateBus {
public:
    CPrivateBus();
    ~CPrivateBus();
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    QString Address() const { return m_address; }
    // Sets DBUS_SESSION_BUS_ADDRESS to this bus (when it runs), so that the session bus of
    // everything in the process is this one.
    void BecomeSessionBus() const;

private:
    CTempFolder m_folder{"vorn-bus"};
    QProcess m_daemon;
    QString m_address;
};

}  // namespace vorn_test
