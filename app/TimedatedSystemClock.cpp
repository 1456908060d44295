/*
 * Sets the machine's clock from a UTC date and time. SetUtc first converts the fields to
 * microseconds since 1970, then asks timedated over D-Bus, and calls the direct setter only if
 * that request fails. The conversion comes first, so an invalid date reaches neither of them.
 */
#include "app/TimedatedSystemClock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUuid>

#include <chrono>
#include <utility>

namespace {
constexpr const char* kService = "org.freedesktop.timedate1";
constexpr const char* kPath = "/org/freedesktop/timedate1";
constexpr const char* kInterface = "org.freedesktop.timedate1";
}  // namespace

CTimedatedSystemClock::CTimedatedSystemClock()
    : CTimedatedSystemClock(
          QString(), [](const timespec& ts) { return clock_settime(CLOCK_REALTIME, &ts); }) {}

CTimedatedSystemClock::CTimedatedSystemClock(QString busAddress, SetRealtimeFunction setRealtime)
    : m_busAddress(std::move(busAddress)), m_setRealtime(std::move(setRealtime)) {
    // Qt keeps connections by name, so a unique name gives each object on a private bus its own
    // connection. The name stays empty for the shared system bus, which the destructor then leaves
    // connected.
    if (!m_busAddress.isEmpty())
        m_connectionName = QStringLiteral("vorn-clock-") + QUuid::createUuid().toString();
}

CTimedatedSystemClock::~CTimedatedSystemClock() {
    if (!m_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
}

std::optional<qint64> CTimedatedSystemClock::UtcMicroseconds(const UtcDateTime& utc) {
    using namespace std::chrono;
    // Lower bounds are checked before the casts to unsigned below. Second 60, a leap second, is
    // refused.
    if (utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.hour < 0 || utc.hour > 23 ||
        utc.minute < 0 || utc.minute > 59 || utc.second < 0 || utc.second > 59)
        return std::nullopt;
    const year_month_day date{year{utc.year}, month{static_cast<unsigned>(utc.month)},
                              day{static_cast<unsigned>(utc.day)}};
    // ok() knows the month lengths: 31 April and 29 February 2023 are refused.
    if (!date.ok() || utc.year < 1970) return std::nullopt;
    const auto t = sys_days{date} + hours{utc.hour} + minutes{utc.minute} + seconds{utc.second};
    // 1970-01-02 00:00:01 is 86,401 s and gives 86,401,000,000.
    return duration_cast<microseconds>(t.time_since_epoch()).count();
}

bool CTimedatedSystemClock::AskTimedated(qint64 microseconds) {
    QDBusConnection bus = m_busAddress.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "SetTime");
    // usec_utc, relative, interactive: an absolute time, and no password prompt.
    call << QVariant::fromValue<qint64>(microseconds) << false << false;
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // An error reply or a time-out arrives as another message type and counts as a refusal.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool CTimedatedSystemClock::SetUtc(const UtcDateTime& utc) {
    const std::optional<qint64> microseconds = UtcMicroseconds(utc);
    if (!microseconds) return false;
    if (AskTimedated(*microseconds)) return true;
    if (!m_setRealtime) return false;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(*microseconds / 1'000'000);
    // Nothing is lost here, since UtcMicroseconds works from whole seconds.
    ts.tv_nsec = 0;
    return m_setRealtime(ts) == 0;
}
