/*
 * Turns JSON descriptions into the generator's structs: one multiplex (ParseMux) or a module with
 * a list of multiplexes (ParseBroadcast). ParseDocument yields the top object, then nested parsers
 * walk down through multiplex, service, stream or event, and descriptor, each checking the
 * object's keys before reading them through small typed getters. A path such as
 * "mux.services[2].streams[0]" travels along so that an error names its place. Start time and
 * character table are handed down too, so a multiplex settles both before it reads its services.
 * The first problem throws Bad, which the two public parse functions turn into false and a
 * message.
 */
#include "tools/tsgen/DescriptionFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <stdexcept>

#include "tools/tsgen/TextEncoder.h"

namespace tsgen {
namespace {

// Parse failures travel as this exception inside the reader only.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being [[noreturn]], it lets functions such as ParseTime, ParseTable and ParsePacking end in a
// Fail call without a return value. It must be called below ParseMux or ParseBroadcast, which hold
// the handlers for Bad.
[[noreturn]] void Fail(const QString& where, const QString& what) {
    throw Bad((where + ": " + what).toStdString());
}

// Refuses any key outside the list, so a misspelt optional key is an error instead of silently
// giving the default. A new key therefore needs two changes: the read itself and an entry in the
// caller's list.
void CheckKeys(const QJsonObject& o, const QString& where,
               std::initializer_list<const char*> allowed) {
    QSet<QString> set;
    for (const char* k : allowed) set.insert(QString::fromLatin1(k));
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!set.contains(it.key())) Fail(where, "unknown key \"" + it.key() + "\"");
}

// Reads an integer given as a JSON number or as a string; the string form exists because JSON has
// no hexadecimal notation. An absent or null key gives def at once, before the range check, so a
// caller may pass a default outside lo..hi, such as the -1 used for pid and tag.
long long Int(const QJsonObject& o, const char* key, long long def, const QString& where,
              long long lo = LLONG_MIN, long long hi = LLONG_MAX) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return def;
    long long value = 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The cast drops the fraction and the comparison back notices it: 2.5 becomes 2, and 2.0
        // differs from 2.5, so it fails, while 2.0 passes as 2.
        value = static_cast<long long>(d);
        if (static_cast<double>(value) != d) Fail(where, QString("%1 must be an integer").arg(key));
    } else if (v.isString()) {
        bool ok = false;
        // Base 0 takes the base from the prefix: "0x12" gives 18, "18" gives 18, and a leading
        // zero means octal, so "017" gives 15.
        value = v.toString().toLongLong(&ok, 0);
        if (!ok) Fail(where, QString("%1: not a number").arg(key));
    } else {
        Fail(where, QString("%1 must be a number").arg(key));
    }
    // Both bounds are inclusive. Callers choose them to fit the field they cast to, so the
    // narrowing casts around Int keep the value that was read.
    if (value < lo || value > hi)
        Fail(where, QString("%1 out of range %2..%3").arg(key).arg(lo).arg(hi));
    return value;
}

// Unlike Int, this takes neither strings nor null; only an absent key gives the default. There is
// no range check, so a caller that needs one adds it, as duration_s of the multiplex does.
double Real(const QJsonObject& o, const char* key, double def, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isDouble()) Fail(where, QString("%1 must be a number").arg(key));
    return v.toDouble();
}

// Strictly true or false: 0, 1, "true" and null all fail, and only an absent key gives the
// default.
bool Bool(const QJsonObject& o, const char* key, bool def, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isBool()) Fail(where, QString("%1 must be true or false").arg(key));
    return v.toBool();
}

// Texts on air: each character U+0000..U+00FF is one byte.
std::string Latin1(const QJsonValue& v, const QString& where, const char* key) {
    if (!v.isString()) Fail(where, QString("%1 must be a string").arg(key));
    const QString s = v.toString();
    std::string out;
    for (QChar c : s) {
        // A QChar is a UTF-16 unit, so a character outside the basic plane arrives as two
        // surrogates, both above 0xFF, and is refused here as well.
        if (c.unicode() > 0xFF)
            Fail(where,
                 QString("%1: characters above U+00FF cannot be broadcast bytes; use a _hex key")
                     .arg(key));
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// Spaces may group the digits: "4a 0b" gives the two bytes 0x4A and 0x0B. An empty string is valid
// and gives no bytes.
std::string Hex(const QJsonValue& v, const QString& where, const char* key) {
    if (!v.isString()) Fail(where, QString("%1 must be a hex string").arg(key));
    QString s = v.toString();
    s.remove(' ');
    const QByteArray raw = QByteArray::fromHex(s.toLatin1());
    // Each byte needs two digits. For "4a5", fromHex still returns two bytes, and 4 differs from
    // 3, so an odd digit count fails.
    if (raw.size() * 2 != s.size()) Fail(where, QString("%1: bad hex").arg(key));
    return raw.toStdString();
}

// A byte text given as "key" (Latin-1) or "key_hex".
std::string Text(const QJsonObject& o, const char* key, const std::string& def,
                 const QString& where) {
    // The _hex key wins when both are given. CheckKeys decides whether it can occur at all:
    // ParseEvent lists name_hex but no language_hex, so a language can be written only as plain
    // text there.
    const QString hexKey = QString::fromLatin1(key) + "_hex";
    if (o.contains(hexKey)) return Hex(o.value(hexKey), where, hexKey.toLatin1().constData());
    if (o.contains(QLatin1String(key))) return Latin1(o.value(QLatin1String(key)), where, key);
    return def;
}

// The character table texts are written in: unset, texts are byte strings (see Latin1).
using Coding = std::optional<TextCoding>;

// The table named by `key` ("bytes" for byte strings), else the inherited one.
Coding ParseCoding(const QJsonObject& o, const char* key, const Coding& inherited,
                   const QString& where) {
    // An absent key keeps what the enclosing object chose, which is how a table set on the
    // multiplex reaches its services and their events.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return inherited;
    const std::string name = v.toString().toStdString();
    // "bytes" is an explicit way back: it switches the encoding off for this object and those
    // below it even when an outer object named a table.
    if (name == "bytes") return std::nullopt;
    TextCoding coding;
    if (!ParseTextCoding(name, coding))
        Fail(where, QString("%1 must be bytes, iso6937, iso8859-N, iso8859-N/0x10, ucs2, "
                            "ksx1001, gb2312, big5 or utf8")
                        .arg(key));
    return coding;
}

// A text that goes on air: "key_hex" as given, else "key" encoded in `coding` (or as a byte
// string without one).
std::string OnAir(const QJsonObject& o, const char* key, const Coding& coding,
                  const std::string& def, const QString& where) {
    const QString hexKey = QString::fromLatin1(key) + "_hex";
    // Hex input is already in broadcast form and must not be encoded again. An absent key also
    // goes to Text, which returns def as it stands, so a default such as "Vorn" does not pass
    // through the encoder either.
    if (!coding || o.contains(hexKey) || !o.contains(QLatin1String(key)))
        return Text(o, key, def, where);
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) Fail(where, QString("%1 must be a string").arg(key));
    std::string out, error;
    // The encoder gets UTF-8 and reports failure through its return value and error text; the
    // failure is passed on as a Bad with the key's name in front.
    if (!EncodeText(v.toString().toUtf8().toStdString(), *coding, out, error))
        Fail(where, QString("%1: %2").arg(key, QString::fromStdString(error)));
    return out;
}

// An absent key arrives as an undefined value, which is no object, so calling this makes the
// object mandatory. For optional objects the callers test contains first.
QJsonObject Obj(const QJsonValue& v, const QString& where) {
    if (!v.isObject()) Fail(where, "must be an object");
    return v.toObject();
}

// An absent array counts as an empty one, so callers can loop without a test of their own. Null is
// not treated as absent and fails.
QJsonArray Arr(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isArray()) Fail(where, QString("%1 must be an array").arg(key));
    return v.toArray();
}

// Reads one descriptor: a tag and a body, given as hex bytes or as a byte text. The text is never
// encoded with the inherited character table, since no coding is passed in.
Descriptor ParseDescriptor(const QJsonValue& v, const QString& where) {
    const QJsonObject o = Obj(v, where);
    CheckKeys(o, where, {"tag", "hex", "text", "length"});
    Descriptor d;
    // Without the key Int returns -1, and the check that follows fails before the converted value
    // is used.
    d.tag = static_cast<std::uint8_t>(Int(o, "tag", -1, where, 0, 255));
    if (!o.contains("tag")) Fail(where, "tag missing");
    // hex takes precedence over text, and with neither the body is empty, which is a valid
    // descriptor of length 0.
    const std::string body =
        o.contains("hex") ? Hex(o.value("hex"), where, "hex") : Text(o, "text", "", where);
    // The length field of a descriptor is one byte, so 255 is the largest body it can announce.
    if (body.size() > 255) Fail(where, "descriptor body longer than 255 bytes");
    d.body = ToBytes(body);
    // Set only on request and not compared with the body, so a description can declare a length
    // that disagrees with it, for example 10 for a body of 4 bytes.
    if (o.contains("length")) d.length = static_cast<int>(Int(o, "length", 0, where, 0, 255));
    return d;
}

std::vector<Descriptor> ParseDescriptors(const QJsonObject& o, const char* key,
                                         const QString& where) {
    std::vector<Descriptor> out;
    const QJsonArray a = Arr(o, key, where);
    // The index goes into the path, so an error in the second entry of a service's sdt_extra reads
    // "mux.services[0].sdt_extra[1]: ...".
    for (int i = 0; i < a.size(); ++i)
        out.push_back(ParseDescriptor(a[i], QString("%1.%2[%3]").arg(where, key).arg(i)));
    return out;
}

// Returns seconds since 1970 in UTC. A number is taken as such seconds, with any fraction cut off,
// and "now" gives the value the caller passes, which is not always the clock: ParseEvent passes
// the start of the multiplex.
std::int64_t ParseTime(const QJsonValue& v, const QString& where, std::int64_t now) {
    if (v.isDouble()) return static_cast<std::int64_t>(v.toDouble());
    if (v.isString()) {
        if (v.toString() == "now") return now;
        QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
        if (!t.isValid())
            Fail(where, "bad time \"" + v.toString() + "\" (ISO 8601, e.g. 2026-12-18T15:00:00Z)");
        // A text without a zone parses as local time. Changing the zone keeps the date and the
        // clock time, so "2026-12-18T15:00:00" means 15:00 UTC on every machine. A text ending in
        // "+01:00" does not come here and means 14:00 UTC.
        if (t.timeSpec() == Qt::LocalTime) t.setTimeZone(QTimeZone::utc());
        return t.toSecsSinceEpoch();
    }
    Fail(where, "time must be seconds, \"now\" or an ISO 8601 text");
}

// Parses one event. start is the start of the multiplex, the base for start_offset_s, and
// inherited is the service's character table, which the event's own text_table may replace for its
// three texts.
EventDesc ParseEvent(const QJsonValue& v, const QString& where, std::int64_t start,
                     const Coding& inherited) {
    const QJsonObject o = Obj(v, where);
    CheckKeys(
        o, where,
        {"event_id", "start_utc", "start_offset_s", "duration_s", "running_status", "free_ca_mode",
         "language", "name", "name_hex", "short_text", "short_text_hex", "extended_text",
         "extended_text_hex", "text_table", "extra", "descriptors", "loop_length"});
    const Coding coding = ParseCoding(o, "text_table", inherited, where);
    EventDesc e;
    e.event_id = static_cast<std::uint16_t>(Int(o, "event_id", 1, where, 0, 0xFFFF));
    // An absolute start wins and the offset is then not read. Otherwise a multiplex starting at
    // 1000 with an offset of -600 gives 400; the offset has no bounds, so an event may begin
    // before the stream.
    e.start_utc = o.contains("start_utc") ? ParseTime(o.value("start_utc"), where, start)
                                          : start + Int(o, "start_offset_s", 0, where);
    // The upper bound is 359999 seconds, or 99:59:59, the longest time that hours, minutes and
    // seconds of two decimal digits each can express.
    e.duration_s = static_cast<int>(Int(o, "duration_s", 3600, where, 0, 99 * 3600 + 3599));
    // Running status is a three-bit field in the tables, hence 0..7.
    e.running_status = static_cast<std::uint8_t>(Int(o, "running_status", 4, where, 0, 7));
    e.free_ca_mode = Bool(o, "free_ca_mode", false, where);
    e.language = Text(o, "language", "deu", where);
    e.name = OnAir(o, "name", coding, "", where);
    e.short_text = OnAir(o, "short_text", coding, "", where);
    e.extended_text = OnAir(o, "extended_text", coding, "", where);
    e.extra = ParseDescriptors(o, "extra", where);
    // Assigned only when the key is there, even if its array is empty; otherwise the field keeps
    // the default from EventDesc. The extra list above is read in either case.
    if (o.contains("descriptors")) e.descriptors = ParseDescriptors(o, "descriptors", where);
    // The loop length is a 12-bit field, hence 0xFFF. As with a descriptor's length, it is not
    // compared with the descriptors given.
    if (o.contains("loop_length"))
        e.loop_length = static_cast<int>(Int(o, "loop_length", 0, where, 0, 0xFFF));
    return e;
}

// Builds a stream in two steps: a StreamDesc factory fills in what suits the type, then the
// optional keys override single fields. The overrides must come after the factory call, because
// that assignment replaces the whole struct.
StreamDesc ParseStream(const QJsonValue& v, const QString& where) {
    const QJsonObject o = Obj(v, where);
    CheckKeys(o, where,
              {"pid", "type", "codec", "stream_type", "media", "tone_hz", "language", "descriptors",
               "kbps", "width", "height", "frame_rate", "interlaced"});
    // Yields "video" when the key is absent and also when it is not a string.
    const QString type = o.value("type").toString("video");
    const std::uint16_t pid = static_cast<std::uint16_t>(Int(o, "pid", -1, where, 0, 0x1FFF));
    if (!o.contains("pid")) Fail(where, "pid missing");
    const std::string language = Text(o, "language", "", where);
    // The default codec applies when no codec key is given. For types other than video and audio,
    // it is not passed to a factory.
    Codec codec = type == "audio" ? Codec::Mp2 : Codec::Mpeg2Video;
    if (o.contains("codec")) {
        if (type != "video" && type != "audio") Fail(where, "codec belongs to video or audio");
        // Two conditions must hold: the name is known and its kind fits the type. "h264" on an
        // audio stream parses, but IsVideoCodec is then true while type == "video" is false, so it
        // fails.
        if (!ParseCodec(o.value("codec").toString().toStdString(), codec) ||
            IsVideoCodec(codec) != (type == "video"))
            Fail(where, type == "video" ? "video codec must be mpeg2, h264 or hevc"
                                        : "audio codec must be mp2, aac, aac_latm, ac3 or eac3");
    }
    StreamDesc s;
    if (type == "video")
        s = StreamDesc::Video(pid, codec);
    else if (type == "audio")
        s = StreamDesc::Audio(pid, language, 0, codec);
    else if (type == "teletext")
        s = StreamDesc::Teletext(pid, language.empty() ? "deu" : language);
    else if (type == "subtitling")
        s = StreamDesc::Subtitling(pid, language.empty() ? "deu" : language);
    else if (type == "ac3")
        s = StreamDesc::Ac3(pid, language);
    else if (type == "other") {
        s.pid = pid;
        s.media = Media::None;
        // A starting value only; the stream_type key read further down can replace it.
        s.stream_type = 0x05;
    } else
        Fail(where, "type must be video, audio, teletext, subtitling, ac3 or other");
    // Teletext and subtitling are left out because their factories have already been given "deu"
    // for an empty language; assigning here would put the empty text back.
    if (type != "teletext" && type != "subtitling") s.language = language;
    // The default is whatever the factory chose, so a stream may announce a type that differs from
    // the media it really carries.
    s.stream_type = static_cast<std::uint8_t>(Int(o, "stream_type", s.stream_type, where, 0, 255));
    if (o.contains("media")) {
        const QString m = o.value("media").toString();
        if (m == "none")
            s.media = Media::None;
        else if (m == "video")
            s.media = Media::Video;
        else if (m == "audio")
            s.media = Media::Audio;
        else
            Fail(where, "media must be none, video or audio");
    }
    // A stream given media of the other kind is coded with that kind's MPEG codec.
    if (s.media == Media::Video && !IsVideoCodec(s.codec)) s.codec = Codec::Mpeg2Video;
    // Media may have been overridden above, which can leave a codec of the wrong kind. A stream of
    // type "video" with media "audio" still has a video codec here and gets MP2; a codec that
    // already fits is kept.
    if (s.media == Media::Audio && IsVideoCodec(s.codec)) s.codec = Codec::Mp2;
    s.tone_hz = Real(o, "tone_hz", 0, where);
    s.kbps = static_cast<int>(Int(o, "kbps", 0, where, 0, 40000));
    s.width = static_cast<int>(Int(o, "width", 0, where, 0, 4096));
    s.height = static_cast<int>(Int(o, "height", 0, where, 0, 2304));
    s.frame_rate = static_cast<int>(Int(o, "frame_rate", 0, where, 0, 60));
    // Touched only when the key is there, so that the default in StreamDesc stays visible; the
    // true passed to Bool is never used.
    if (o.contains("interlaced")) s.interlaced = Bool(o, "interlaced", true, where);
    const auto more = ParseDescriptors(o, "descriptors", where);
    // Appended, not assigned, so descriptors set by the factory stay and come first.
    s.descriptors.insert(s.descriptors.end(), more.begin(), more.end());
    return s;
}

// Parses one service with its streams, descriptors and events. start must already be the final
// start of the multiplex, since event offsets are resolved against it at once.
ServiceDesc ParseService(const QJsonValue& v, const QString& where, std::int64_t start,
                         const Coding& muxCoding) {
    const QJsonObject o = Obj(v, where);
    CheckKeys(o, where,
              {"service_id",
               "pmt_pid",
               "pcr_pid",
               "service_type",
               "provider_name",
               "provider_name_hex",
               "service_name",
               "service_name_hex",
               "free_ca_mode",
               "running_status",
               "ca_system_ids",
               "streams",
               "program_descriptors",
               "sdt_extra",
               "sdt_descriptors",
               "sdt_loop_length",
               "eit_schedule",
               "eit_present_following",
               "in_pat",
               "in_sdt",
               "has_pmt",
               "present",
               "following",
               "schedule",
               "picture",
               "caption",
               "text_table",
               "provider_text_table"});
    // The table for this service: its own text_table or the one of the multiplex. Names, events
    // and the default caption below all depend on this result.
    const Coding coding = ParseCoding(o, "text_table", muxCoding, where);
    ServiceDesc s;
    s.service_id = static_cast<std::uint16_t>(Int(o, "service_id", 1, where, 0, 0xFFFF));
    s.pmt_pid = static_cast<std::uint16_t>(Int(o, "pmt_pid", 0x100, where, 0, 0x1FFF));
    s.pcr_pid = static_cast<std::uint16_t>(Int(o, "pcr_pid", 0, where, 0, 0x1FFF));
    // The type may be one of three words or a number. Other strings fall through to Int, so "0x19"
    // gives 25, while an unknown word fails there as not a number.
    const QJsonValue type = o.value("service_type");
    if (type.isString() && type.toString() == "tv")
        s.service_type = kServiceTv;
    else if (type.isString() && type.toString() == "radio")
        s.service_type = kServiceRadio;
    else if (type.isString() && type.toString() == "data")
        s.service_type = kServiceData;
    else
        s.service_type =
            static_cast<std::uint8_t>(Int(o, "service_type", kServiceTv, where, 0, 255));
    // The provider name can have a table of its own; without provider_text_table it uses the one
    // of the service.
    s.provider_name = OnAir(o, "provider_name",
                            ParseCoding(o, "provider_text_table", coding, where), "Vorn", where);
    s.service_name = OnAir(o, "service_name", coding, "", where);
    s.free_ca_mode = Bool(o, "free_ca_mode", false, where);
    s.running_status = static_cast<std::uint8_t>(Int(o, "running_status", 4, where, 0, 7));
    const QJsonArray ca = Arr(o, "ca_system_ids", where);
    for (int i = 0; i < ca.size(); ++i) {
        // Int reads only from an object by key, so each array element is wrapped in one with the
        // key "id". That gives the list the same checks and the string form: "0x0B00" gives 2816.
        QJsonObject one;
        one.insert("id", ca[i]);
        s.ca_system_ids.push_back(
            static_cast<std::uint16_t>(Int(one, "id", 0, where + ".ca_system_ids", 0, 0xFFFF)));
    }
    const QJsonArray streams = Arr(o, "streams", where);
    for (int i = 0; i < streams.size(); ++i)
        s.streams.push_back(ParseStream(streams[i], QString("%1.streams[%2]").arg(where).arg(i)));
    s.program_descriptors = ParseDescriptors(o, "program_descriptors", where);
    s.sdt_extra = ParseDescriptors(o, "sdt_extra", where);
    // Like an event's descriptors, this field is assigned only when its key is present; sdt_extra
    // is read independently of it.
    if (o.contains("sdt_descriptors"))
        s.sdt_descriptors = ParseDescriptors(o, "sdt_descriptors", where);
    if (o.contains("sdt_loop_length"))
        s.sdt_loop_length = static_cast<int>(Int(o, "sdt_loop_length", 0, where, 0, 0xFFF));
    s.eit_schedule = Bool(o, "eit_schedule", false, where);
    s.eit_present_following = Bool(o, "eit_present_following", true, where);
    s.in_pat = Bool(o, "in_pat", true, where);
    s.in_sdt = Bool(o, "in_sdt", true, where);
    s.has_pmt = Bool(o, "has_pmt", true, where);
    if (o.contains("present"))
        s.present = ParseEvent(o.value("present"), where + ".present", start, coding);
    if (o.contains("following"))
        s.following = ParseEvent(o.value("following"), where + ".following", start, coding);
    const QJsonArray schedule = Arr(o, "schedule", where);
    // Both forms describe the events of the service, so only one may be given. An empty schedule
    // array does not count as one and may stand beside present or following.
    if (!schedule.isEmpty() && (s.present || s.following))
        Fail(where, "schedule and present/following exclude each other");
    if (schedule.size() > 31) Fail(where, "schedule has more than 31 events");
    for (int i = 0; i < schedule.size(); ++i) {
        const QString w = QString("%1.schedule[%2]").arg(where).arg(i);
        // The first event is placed by its own start; the others follow back to back.
        EventDesc e = ParseEvent(schedule[i], w, start, coding);
        // Later events start where the one before ends: with a first start of 1000 and a duration
        // of 3600, the second starts at 4600. A start given by hand is refused, since it would be
        // overwritten here without notice.
        if (i > 0) {
            const QJsonObject eo = schedule[i].toObject();
            if (eo.contains("start_utc") || eo.contains("start_offset_s"))
                Fail(w, "only the first event of a schedule has a start");
            e.start_utc = s.schedule.back().start_utc + s.schedule.back().duration_s;
        }
        // ParseEvent accepts a duration of 0, but in a schedule that would place two neighbouring
        // events at the same start time.
        if (e.duration_s <= 0) Fail(w, "a scheduled event needs a duration");
        s.schedule.push_back(std::move(e));
    }
    s.picture = o.value("picture").toString("smptebars").toStdString();
    // The caption is drawn, not broadcast: UTF-8; with a character table the name by default.
    if (o.contains("caption")) {
        if (!o.value("caption").isString()) Fail(where, "caption must be a string");
        s.caption = o.value("caption").toString().toUtf8().toStdString();
    } else if (coding && o.value("service_name").isString()) {
        // Reads the JSON text again instead of s.service_name, which by now holds encoded
        // broadcast bytes. A name given only as service_name_hex leaves the caption at its
        // default.
        s.caption = o.value("service_name").toString().toUtf8().toStdString();
    }
    return s;
}

// The table has no default: an absent key reaches this function as an empty string and fails like
// an unknown name.
Table ParseTable(const QString& t, const QString& where) {
    if (t == "pat") return Table::Pat;
    if (t == "pmt") return Table::Pmt;
    if (t == "sdt") return Table::Sdt;
    if (t == "eit") return Table::Eit;
    if (t == "tot") return Table::Tot;
    Fail(where, "table must be pat, pmt, sdt, eit or tot");
}

// Only an absent key gives def. A value that is not a string reads as empty and fails.
Packing ParsePacking(const QJsonObject& o, const char* key, Packing def, const QString& where) {
    if (!o.contains(QLatin1String(key))) return def;
    const QString p = o.value(QLatin1String(key)).toString();
    if (p == "packed") return Packing::Packed;
    if (p == "one_per_packet") return Packing::OnePerPacket;
    Fail(where, QString("%1 must be packed or one_per_packet").arg(key));
}

// Parses a whole multiplex, for ParseMux as well as for each entry of a broadcast. Values that
// services depend on, the character table and start_utc, are read before the services loop, and
// the check across services comes after it.
MuxDesc ParseMuxObject(const QJsonObject& o, const QString& where, std::int64_t now) {
    CheckKeys(o, where,
              {"transport_stream_id",
               "original_network_id",
               "pat_version",
               "pmt_version",
               "sdt_version",
               "eit_version",
               "services",
               "pat_services_per_section",
               "sdt_services_per_section",
               "pat_network_pid",
               "tot",
               "pat",
               "sdt",
               "eit",
               "start_utc",
               "duration_s",
               "bitrate",
               "media",
               "video_kbps",
               "audio_kbps",
               "interlaced",
               "packing",
               "pat_pmt_packing",
               "repetition",
               "mark_loop_discontinuity",
               "faults",
               "extra_tables",
               "text_table"});
    const Coding coding = ParseCoding(o, "text_table", std::nullopt, where);
    MuxDesc m;
    m.transport_stream_id =
        static_cast<std::uint16_t>(Int(o, "transport_stream_id", 1, where, 0, 0xFFFF));
    m.original_network_id =
        static_cast<std::uint16_t>(Int(o, "original_network_id", 0x2101, where, 0, 0xFFFF));
    // Version numbers are five-bit fields in the section header, so 31 is the largest.
    m.pat_version = static_cast<std::uint8_t>(Int(o, "pat_version", 0, where, 0, 31));
    m.pmt_version = static_cast<std::uint8_t>(Int(o, "pmt_version", 0, where, 0, 31));
    m.sdt_version = static_cast<std::uint8_t>(Int(o, "sdt_version", 0, where, 0, 31));
    m.eit_version = static_cast<std::uint8_t>(Int(o, "eit_version", 0, where, 0, 31));
    // This becomes the base of all event times below. When it is set to a fixed time, "now" in an
    // event means that time and not the caller's now.
    m.start_utc = o.contains("start_utc") ? ParseTime(o.value("start_utc"), where, now) : now;
    m.duration_s = Real(o, "duration_s", 10, where);
    // Written as a negated range so that anything not inside it fails: 0 is refused, 0.5 and 3600
    // are accepted.
    if (!(m.duration_s > 0 && m.duration_s <= 3600)) Fail(where, "duration_s must be in (0, 3600]");
    m.bitrate = Int(o, "bitrate", 0, where, 0, 200000000);
    m.media = Bool(o, "media", true, where);
    m.video_kbps = static_cast<int>(Int(o, "video_kbps", 1800, where, 100, 15000));
    m.audio_kbps = static_cast<int>(Int(o, "audio_kbps", 128, where, 32, 384));
    m.interlaced = Bool(o, "interlaced", true, where);
    m.packing = ParsePacking(o, "packing", Packing::Packed, where);
    m.pat_pmt_packing = ParsePacking(o, "pat_pmt_packing", Packing::OnePerPacket, where);
    m.pat = Bool(o, "pat", true, where);
    m.sdt = Bool(o, "sdt", true, where);
    m.eit = Bool(o, "eit", true, where);
    m.pat_services_per_section =
        static_cast<int>(Int(o, "pat_services_per_section", 0, where, 0, 253));
    m.sdt_services_per_section =
        static_cast<int>(Int(o, "sdt_services_per_section", 0, where, 0, 1000));
    m.pat_network_pid = static_cast<std::uint16_t>(Int(o, "pat_network_pid", 0, where, 0, 0x1FFF));
    m.mark_loop_discontinuity = Bool(o, "mark_loop_discontinuity", true, where);
    // Without this object the defaults of the struct apply. With it all six intervals are
    // assigned, and keys left out take the values written here.
    if (o.contains("repetition")) {
        const QString w = where + ".repetition";
        const QJsonObject r = Obj(o.value("repetition"), w);
        CheckKeys(r, w, {"pat_ms", "pmt_ms", "sdt_ms", "eit_ms", "tot_ms", "pcr_ms"});
        m.repetition.pat_ms = static_cast<int>(Int(r, "pat_ms", 100, w, 1, 600000));
        m.repetition.pmt_ms = static_cast<int>(Int(r, "pmt_ms", 100, w, 1, 600000));
        m.repetition.sdt_ms = static_cast<int>(Int(r, "sdt_ms", 2000, w, 1, 600000));
        m.repetition.eit_ms = static_cast<int>(Int(r, "eit_ms", 2000, w, 1, 600000));
        m.repetition.tot_ms = static_cast<int>(Int(r, "tot_ms", 5000, w, 1, 600000));
        m.repetition.pcr_ms = static_cast<int>(Int(r, "pcr_ms", 30, w, 1, 100000));
    }
    if (o.contains("tot")) {
        const QString w = where + ".tot";
        const QJsonObject t = Obj(o.value("tot"), w);
        CheckKeys(
            t, w,
            {"enabled", "with_offset", "country", "region", "polarity_minus", "offset_minutes",
             "time_of_change_utc", "next_offset_minutes", "extra", "loop_length"});
        m.tot.enabled = Bool(t, "enabled", true, w);
        m.tot.with_offset = Bool(t, "with_offset", true, w);
        m.tot.country = Text(t, "country", "DEU", w);
        // The country region is a six-bit field, hence 63.
        m.tot.region = static_cast<std::uint8_t>(Int(t, "region", 0, w, 0, 63));
        m.tot.polarity_minus = Bool(t, "polarity_minus", false, w);
        // Minutes without a sign; the direction is given by polarity_minus. The bound is 5999
        // minutes, or 99:59, the most that two digits of hours and two of minutes hold.
        m.tot.offset_minutes = static_cast<int>(Int(t, "offset_minutes", 60, w, 0, 99 * 60 + 59));
        // Here "now" is the caller's now, not the start of the multiplex that events use.
        if (t.contains("time_of_change_utc"))
            m.tot.time_of_change_utc = ParseTime(t.value("time_of_change_utc"), w, now);
        m.tot.next_offset_minutes =
            static_cast<int>(Int(t, "next_offset_minutes", 120, w, 0, 99 * 60 + 59));
        m.tot.extra = ParseDescriptors(t, "extra", w);
        if (t.contains("loop_length"))
            m.tot.loop_length = static_cast<int>(Int(t, "loop_length", 0, w, 0, 0xFFF));
    }
    const QJsonArray services = Arr(o, "services", where);
    // Order matters: m.start_utc and coding are final at this point, and each service resolves its
    // event times and texts with them while it is parsed.
    for (int i = 0; i < services.size(); ++i)
        m.services.push_back(ParseService(services[i], QString("%1.services[%2]").arg(where).arg(i),
                                          m.start_utc, coding));
    const QJsonArray extras = Arr(o, "extra_tables", where);
    for (int i = 0; i < extras.size(); ++i) {
        const QString w = QString("%1.extra_tables[%2]").arg(where).arg(i);
        const QJsonObject x = Obj(extras[i], w);
        CheckKeys(x, w, {"pid", "interval_ms", "first_ms", "finish", "sections_hex"});
        ExtraTable t;
        // The bound stops at 0x1FFE because 0x1FFF is the PID of null packets, which carry no
        // tables.
        t.pid = static_cast<std::uint16_t>(Int(x, "pid", 0x10, w, 0, 0x1FFE));
        t.interval_ms = static_cast<int>(Int(x, "interval_ms", 1000, w, 1, 600000));
        t.first_ms = static_cast<int>(Int(x, "first_ms", 0, w, 0, 3600000));
        t.finish = Bool(x, "finish", true, w);
        const QJsonArray secs = Arr(x, "sections_hex", w);
        for (int k = 0; k < secs.size(); ++k) {
            const std::string b = Hex(secs[k], w, "sections_hex");
            // Three bytes are the least that contain the section_length field, and 4096 is the
            // largest private section: 3 header bytes plus a length of up to 4093.
            if (b.size() < 3 || b.size() > 4096) Fail(w, "a section must be 3..4096 bytes");
            t.sections.push_back(ToBytes(b));
        }
        m.extra_tables.push_back(std::move(t));
    }
    // Deliberate errors for the generated stream. All parts are optional, and an object with none
    // of them changes nothing in the lists.
    if (o.contains("faults")) {
        const QString w = where + ".faults";
        const QJsonObject f = Obj(o.value("faults"), w);
        CheckKeys(f, w, {"sections", "cc_gaps", "leading_garbage_bytes", "stuffing_only"});
        const QJsonArray secs = Arr(f, "sections", w);
        for (int i = 0; i < secs.size(); ++i) {
            const QString ws = QString("%1.sections[%2]").arg(w).arg(i);
            const QJsonObject s = Obj(secs[i], ws);
            CheckKeys(s, ws, {"kind", "table", "service_id", "amount", "first", "count"});
            SectionFault sf;
            const QString kind = s.value("kind").toString();
            if (kind == "bad_crc")
                sf.kind = SectionFault::Kind::BadCrc;
            else if (kind == "section_length_short")
                sf.kind = SectionFault::Kind::SectionLengthShort;
            else if (kind == "section_length_long")
                sf.kind = SectionFault::Kind::SectionLengthLong;
            else if (kind == "descriptor_overrun")
                sf.kind = SectionFault::Kind::DescriptorOverrun;
            else if (kind == "pointer_past_packet")
                sf.kind = SectionFault::Kind::PointerPastPacket;
            else
                Fail(ws,
                     "kind must be bad_crc, section_length_short, section_length_long, "
                     "descriptor_overrun "
                     "or pointer_past_packet");
            // A fault must name its table, while service_id, amount, first and count have
            // defaults.
            sf.table = ParseTable(s.value("table").toString(), ws);
            sf.service_id = static_cast<std::uint16_t>(Int(s, "service_id", 0, ws, 0, 0xFFFF));
            sf.amount = static_cast<int>(Int(s, "amount", 0, ws, 0, 4095));
            sf.first = static_cast<int>(Int(s, "first", 0, ws, 0, INT32_MAX));
            // -1 is both the default and the lowest value allowed, so a description may also write
            // it out.
            sf.count = static_cast<int>(Int(s, "count", -1, ws, -1, INT32_MAX));
            m.section_faults.push_back(sf);
        }
        const QJsonArray gaps = Arr(f, "cc_gaps", w);
        for (int i = 0; i < gaps.size(); ++i) {
            const QString wg = QString("%1.cc_gaps[%2]").arg(w).arg(i);
            const QJsonObject g = Obj(gaps[i], wg);
            CheckKeys(g, wg, {"pid", "at", "every", "skip"});
            CcGap gap;
            gap.pid = static_cast<std::uint16_t>(Int(g, "pid", 0, wg, 0, 0x1FFE));
            gap.at = static_cast<int>(Int(g, "at", 10, wg, 0, INT32_MAX));
            gap.every = static_cast<int>(Int(g, "every", 0, wg, 0, INT32_MAX));
            // The continuity counter has four bits, so a skip of 16 would land on the expected
            // value again and leave no gap; 1..15 always shows.
            gap.skip = static_cast<int>(Int(g, "skip", 1, wg, 1, 15));
            m.cc_gaps.push_back(gap);
        }
        // At most 1048576 bytes, one mebibyte.
        m.leading_garbage_bytes =
            static_cast<int>(Int(f, "leading_garbage_bytes", 0, w, 0, 1 << 20));
        m.stuffing_only = Bool(f, "stuffing_only", false, w);
    }
    // Can only run once all services are in, since it compares each schedule with the cycle of the
    // whole multiplex. Services without a schedule are passed over.
    for (const ServiceDesc& s : m.services)
        if (!s.schedule.empty() && s.ScheduleLength() != m.ScheduleCycle())
            Fail(where, "every schedule of a multiplex must have the same length");
    return m;
}

// Separates text that is not JSON, reported with the parser's offset, from valid JSON with the
// wrong top level, such as an array.
QJsonObject ParseDocument(const std::string& json) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    if (doc.isNull())
        Fail("description",
             QString("JSON error at offset %1: %2").arg(err.offset).arg(err.errorString()));
    if (!doc.isObject()) Fail("description", "top level must be an object");
    return doc.object();
}

}  // namespace

// On failure mux is left as it was, because the assignment happens only after the whole
// description has been parsed; error is written only on failure. Only Bad is caught, so other
// exceptions pass through to the caller.
bool DescriptionFile::ParseMux(const std::string& json, std::int64_t now, MuxDesc& mux,
                               std::string& error) {
    try {
        mux = ParseMuxObject(ParseDocument(json), "mux", now);
        return true;
    } catch (const Bad& e) {
        error = e.what();
        return false;
    }
}

// Fills b while it reads, unlike ParseMux: multiplexes are added to those b already holds, and
// after a failure b keeps what was stored before the error. Start with a fresh BroadcastDesc and
// drop it when this returns false.
bool DescriptionFile::ParseBroadcast(const std::string& json, std::int64_t now, BroadcastDesc& b,
                                     std::string& error) {
    try {
        const QJsonObject o = ParseDocument(json);
        CheckKeys(o, "broadcast", {"module", "multiplexes"});
        // Without the module object the three texts keep what b holds. With it, a key that is
        // absent or not a string gets the default written here.
        if (o.contains("module")) {
            const QJsonObject m = Obj(o.value("module"), "module");
            CheckKeys(m, "module", {"tuner", "descriptor", "driver_version"});
            b.tuner = m.value("tuner").toString("TDA8275").toStdString();
            b.descriptor = m.value("descriptor").toString("VORN DVB-T Module").toStdString();
            b.driver_version = m.value("driver_version").toString("2.0.8").toStdString();
        }
        const QJsonArray list = Arr(o, "multiplexes", "broadcast");
        for (int i = 0; i < list.size(); ++i) {
            const QString w = QString("multiplexes[%1]").arg(i);
            const QJsonObject x = Obj(list[i], w);
            CheckKeys(x, w,
                      {"name", "frequency_khz", "bandwidth_mhz", "file", "signal_level", "quality",
                       "bit_errors", "retime_si", "mux"});
            BroadcastMux bm;
            bm.name = x.value("name").toString().toStdString();
            // The rule for both name and file: no separators, no spaces, no leading dot.
            // "mux-21.ts" passes; "a/b", ".." and an empty text do not.
            const auto safe = [](const std::string& s) {
                return !s.empty() &&
                       s.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") ==
                           std::string::npos &&
                       s[0] != '.';
            };
            if (!safe(bm.name)) Fail(w, "name must be letters, digits, '_', '-' or '.'");
            bm.frequency_khz = static_cast<int>(Int(x, "frequency_khz", 0, w, 1, 2000000));
            bm.bandwidth_mhz = static_cast<int>(Int(x, "bandwidth_mhz", 8, w, 6, 8));
            // Comes after the name check because the default is built from the name: "mux21" gives
            // "mux21.ts".
            bm.file =
                x.value("file").toString(QString::fromStdString(bm.name + ".ts")).toStdString();
            if (!safe(bm.file)) Fail(w, "file must be a plain file name");
            bm.signal_level = static_cast<int>(Int(x, "signal_level", 200, w, 0, 254));
            bm.quality = static_cast<int>(Int(x, "quality", 25, w, 0, 255));
            bm.bit_errors = static_cast<long>(Int(x, "bit_errors", 0, w, 0, 0xFFFFFF));
            // The default is the field's own initial value, so it is kept in one place, in
            // BroadcastMux.
            bm.retime_si = Bool(x, "retime_si", bm.retime_si, w);
            // The mux object is required, since Obj refuses an undefined value. Its path is
            // prefixed with the entry, giving messages such as "multiplexes[0].mux.services[1]:
            // ...".
            bm.mux = ParseMuxObject(Obj(x.value("mux"), w + ".mux"), w + ".mux", now);
            b.multiplexes.push_back(std::move(bm));
        }
        return true;
    } catch (const Bad& e) {
        error = e.what();
        return false;
    }
}

// Only loads the text; the caller hands it on to ParseMux or ParseBroadcast. When the file cannot
// be opened, text stays untouched and error names the path.
bool DescriptionFile::ReadFile(const std::string& path, std::string& text, std::string& error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return false;
    }
    text = f.readAll().toStdString();
    return true;
}

}  // namespace tsgen
