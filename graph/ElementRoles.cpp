/*
 * Supplies the names of roles and graphs and takes the graphs' elements down. The names are table
 * lookups by enumeration value, so each table has to keep the order of its enumeration. ReleaseAll
 * empties the slots in a fixed order and also runs from the destructor of CGraphElements.
 */
#include "graph/ElementRoles.h"

#include <gst/gst.h>

namespace graph {
namespace {

// In the order of Role.
constexpr RoleText kRoles[] = {
    {"Source", "m_pMpgSource", nullptr, Required::Source},
    {"Demux", "m_pMpgDemux", "CLSID_MPEG2Demultiplexer", Required::Source},
    {"VideoDecoder", "m_pMpgVideo", nullptr, Required::VideoDecoder},
    {"AudioDecoder", "m_pMpgAudio", nullptr, Required::AudioDecoder},
    {"AudioRender", "m_pAudioRender", "CLSID_AudioRender", Required::Source},
    {"VideoRender", "m_pVideoRender", "CLSID_VideoRenderer", Required::Source},
    {"SectionFilter", "m_pSectionFilter", "CLSID_MPEG2DATA", Required::Source},
    {"Section", "m_pSectionFilter", "CLSID_MPEG2DATA", Required::Source},
    {"Sink", "m_pSink", "CLSID_StreamBufferSink", Required::Source},
    {"Analyzer", "m_pVideoStreamAnalyzer", "CLSID_Mpeg2VideoStreamAnalyzer", Required::Source},
    {"Source", "m_pSource", "CLSID_StreamBufferSource", Required::Source},
};
static_assert(sizeof kRoles / sizeof kRoles[0] == static_cast<int>(Role::kCount));

constexpr GraphText kGraphs[] = {
    {"Graph", "m_pGraphBuilderSource"},
    {"SinkGraph", "m_pGraphBuilderSink"},
};

// Removes `*element` from its graph and drops the reference.
void Release(GstElement** element) {
    // An empty slot is skipped, so a partly built graph can be released and a second call does
    // nothing.
    if (!*element) return;
    GstObject* parent = gst_element_get_parent(*element);
    if (parent) {
        // The bin drops its own reference here; the slot's reference keeps the element valid until
        // the unref below.
        gst_bin_remove(GST_BIN(parent), *element);
        gst_object_unref(parent);
    }
    gst_object_unref(*element);
    *element = nullptr;
}

}  // namespace

// Role::BufferSource has the value 10 and gives "Source" with "m_pSource". Role::Source, value 0,
// has the same element name, so that name alone does not tell the role. kCount is not a valid
// argument.
const RoleText& TextOf(Role role) {
    return kRoles[static_cast<int>(role)];
}

const GraphText& TextOf(GraphRole role) {
    return kGraphs[static_cast<int>(role)];
}

const char* PinName(PinKind kind) {
    switch (kind) {
        case PinKind::Audio:
            return "Audio";
        case PinKind::Video:
            return "Video";
        case PinKind::Data:
            return "Data";
    }
    return "";
}

// The list names every role by hand; a new role left out of it would keep its element and
// reference.
void CGraphElements::ReleaseAll() {
    for (Role role : {Role::AudioRender, Role::VideoRender, Role::AudioDecoder, Role::VideoDecoder,
                      Role::LiveSection, Role::BufferSection, Role::Analyzer, Role::Demux,
                      Role::Source, Role::BufferSource, Role::BufferSink})
        Release(Slot(role));
}

}  // namespace graph
