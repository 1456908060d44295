#pragma once
// The steps every graph build takes, each with the report its failure shows. A CGraphBuild
// works on one graph (the rendering graph or the time-shift sink graph) and the elements of
// the current build by role; the reports name the graph, the elements and their class ids
// from the role table (graph/ElementRoles.h), so a build names only roles:
//
//   CGraphBuild build(graph, GraphRole::Rendering, elements);
//   build.Add(Role::Demux, "tsdemux");
//   build.Connect(Role::Source, Role::Demux);
//   build.MapOutput(PinKind::Audio, 0x101, Role::AudioDecoder, Role::AudioRender);
//
// User-interface thread. Reports go through ReportError ("FAILED(hr=0x%x) in ...\n").
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/HResult.h"
#include "graph/CodecElements.h"
#include "graph/ElementRoles.h"
#include "graph/GraphHelpers.h"
#include "graph/MediaEvent.h"

typedef struct _GstElement GstElement;

class CSectionFilter;
class CVideoRenderer;
class IVideoWindow;

namespace graph {

// Shows "FAILED(hr=0x%x) in <what>\n" with `hr`.
void ReportFailure(const std::string& what, HRESULT hr);

// A new empty pipeline for `role` (held by the caller); null, with the creation's failure
// reported, when there is none.
GstElement* NewGraph(GraphRole role);

class CGraphBuild {
public:
    CGraphBuild(GstElement* graph, GraphRole role, CGraphElements& elements)
        : m_graph(graph), m_role(role), m_elements(elements) {}

    GstElement* Graph() const { return m_graph; }
    GstElement* operator[](Role role) const { return m_elements[role]; }

    // Adds the element of `role` from `factory` (see AddFilterByClsid) under the role's name.
    // A required element shows its text when the factory is missing; any other reports
    // "AddFilter(<graph>, &<member>, <clsid>, L"<name>")".
    HRESULT Add(Role role, const std::string& factory);
    // Connects the first free output of `up` to `down`, reporting "Connect(<graph>, <up>,
    // <down>)".
    HRESULT Connect(Role up, Role down);
    // One output of the demultiplexer: the pin of `kind` mapping `pid` (-1: none), then
    // Demux -> `first` and, when given, `first` -> `second`, each failure reported. The build
    // goes on whatever fails here. The stream's parser is the one of `codec` (null: MPEG).
    void MapOutput(PinKind kind, int pid, Role first, std::optional<Role> second = std::nullopt,
                   const CodecElements* codec = nullptr);

private:
    GstElement* m_graph;
    GraphRole m_role;
    CGraphElements& m_elements;
};

// The demultiplexer exposes programme `programNumber` when it is > 0 (otherwise the first
// programme it sees).
void SetProgram(GstElement* demux, int programNumber);

// Makes the section element (an appsink) take the transport stream and feed a new
// CSectionFilter, which outlives the element for as long as a caller holds it.
std::shared_ptr<CSectionFilter> AttachSectionFilter(GstElement* element);

// The video window's step of the closing steps: the graph must hold the video renderer
// "VideoRender" that shows the pictures; otherwise `what` is reported (E_NOINTERFACE).
HRESULT CheckVideoWindow(GstElement* graph, const char* what);

// The closing steps of a rendering graph: the audio renderer's clock when it has one now,
// pictures to `window`, and the graph's event queue, whose notifier is `notify`.
std::unique_ptr<CMediaEvent> FinishRenderGraph(GstElement* graph, GstElement* audioRender,
                                               CVideoRenderer& renderer, IVideoWindow* window,
                                               std::function<void()> notify);

}  // namespace graph
