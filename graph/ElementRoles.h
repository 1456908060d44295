#pragma once
// The elements of the viewer's graphs by role, and the one table that names them: each role's
// element name in its graph and how the build's failure reports name it (the member and, for
// an element added by class, the class id of "AddFilter(...)"). A required element (the source
// and the decoders) shows its own text when its factory is missing (graph::RequiredFilterText).
//
// The graphs the builds assemble from these roles:
//   live      Source -> Demux -Audio-> AudioDecoder -> AudioRender
//                             -Video-> VideoDecoder -> VideoRender
//                             -Data--> LiveSection ("SectionFilter")
//   playback  Source -> Demux -Audio-> AudioDecoder -> AudioRender
//                             -Video-> VideoDecoder -> VideoRender
//   time shift, sink graph:
//             Source -> Demux -Audio-> BufferSink ("Sink")
//                             -Video-> Analyzer -> BufferSink
//                             -Data--> BufferSection ("Section")
//   time shift, rendering graph:
//             BufferSource ("Source") -> AudioDecoder -> AudioRender
//                                     -> VideoDecoder -> VideoRender
#include "graph/GraphHelpers.h"

typedef struct _GstElement GstElement;

namespace graph {

enum class Role {
    Source,  // the transport stream source (live: the module; playback: the file)
    Demux,
    VideoDecoder,
    AudioDecoder,
    AudioRender,
    VideoRender,
    LiveSection,    // the live graph's section element
    BufferSection,  // the sink graph's section element
    BufferSink,     // the stream buffer's writer
    Analyzer,       // the video stream analyzer in front of the writer
    BufferSource,   // the stream buffer's reader
    kCount
};

struct RoleText {
    const char* name;    // the element's name in its graph
    const char* member;  // how reports name the element: "m_pMpgDemux"
    const char* clsid;   // the class id of its "AddFilter" report; null: a required element
    Required required;   // which required element (when clsid is null)
};
const RoleText& TextOf(Role role);

// The two graphs of a build: the rendering graph and the time-shift sink graph.
enum class GraphRole { Rendering, Sink };
struct GraphText {
    const char* name;    // the pipeline's name
    const char* member;  // how reports name the graph: "m_pGraphBuilderSource"
};
const GraphText& TextOf(GraphRole role);

// The demultiplexer pin of a kind: "Audio", "Video", "Data".
const char* PinName(PinKind kind);

// The elements of the current graphs by role, one reference each.
class CGraphElements {
public:
    CGraphElements() = default;
    ~CGraphElements() { ReleaseAll(); }
    CGraphElements(const CGraphElements&) = delete;
    CGraphElements& operator=(const CGraphElements&) = delete;

    GstElement* operator[](Role role) const { return m_elements[static_cast<int>(role)]; }
    GstElement** Slot(Role role) { return &m_elements[static_cast<int>(role)]; }
    // Removes each element from its graph and drops its reference: the renderers first, the
    // stream buffer's writer last (its backing files go with it).
    void ReleaseAll();

private:
    GstElement* m_elements[static_cast<int>(Role::kCount)] = {};
};

}  // namespace graph
