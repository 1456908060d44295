#pragma once
// CTsSourcePage: the page the source element names in its page list. It is a registered type
// with its title ("About") and nothing else: the viewer never shows it, and the plugin stays
// free of any user-interface toolkit. A tool that wants to show it can put an empty "About"
// panel of its own under that title.
#include <glib-object.h>

G_BEGIN_DECLS

#define VORN_TYPE_TS_SOURCE_PAGE (vorn_ts_source_page_get_type())
G_DECLARE_FINAL_TYPE(VornTsSourcePage, vorn_ts_source_page, VORN, TS_SOURCE_PAGE, GObject)

G_END_DECLS
