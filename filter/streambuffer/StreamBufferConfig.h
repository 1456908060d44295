#pragma once
// The configuration object (type kStreamBufferConfigTypeName, no element): writes the
// directory, backing-file counts and duration into its key, where a sink reads them when it
// locks its profile. Answers IStreamBufferInitialize and IStreamBufferConfigure.
#include <glib-object.h>

#include "filter/streambuffer/StreamBufferControl.h"

G_BEGIN_DECLS

#define VORN_TYPE_STREAM_BUFFER_CONFIG (vorn_stream_buffer_config_get_type())
G_DECLARE_FINAL_TYPE(VornStreamBufferConfig, vorn_stream_buffer_config, VORN, STREAM_BUFFER_CONFIG,
                     GObject)

G_END_DECLS

// The engine's own key, used by every object that was given none.
IStreamBufferKey* EngineStreamBufferKey();
