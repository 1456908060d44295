/*
 * Registers a small GObject type by hand, with one read-only string property, the title. The first
 * call of the get-type function does the registration; class_init installs the getter and the
 * property once the class is first needed.
 */
#include "filter/TsSourcePage.h"

#include "filter/TsSourceControl.h"

struct _VornTsSourcePage {
    // GObject casts rely on the parent being the first member.
    GObject parent;
};

// GObject reserves property id 0, so real ids start at 1.
enum { PROP_0, PROP_TITLE };

static void vorn_ts_source_page_class_init(gpointer klass, gpointer);
static void vorn_ts_source_page_init(GTypeInstance*, gpointer) {}

// The type is named after the class the element's page list names (kTsSourcePageTypeName).
GType vorn_ts_source_page_get_type() {
    static gsize type = 0;
    // One thread registers while others wait here; the leave call publishes the non-zero id, and
    // later calls just read it.
    if (g_once_init_enter(&type)) {
        GType id = g_type_register_static_simple(
            G_TYPE_OBJECT, g_intern_static_string(kTsSourcePageTypeName),
            sizeof(VornTsSourcePageClass), vorn_ts_source_page_class_init, sizeof(VornTsSourcePage),
            vorn_ts_source_page_init, G_TYPE_FLAG_FINAL);
        g_once_init_leave(&type, id);
    }
    return type;
}

static void vorn_ts_source_page_get_property(GObject* object, guint id, GValue* value,
                                             GParamSpec* pspec) {
    if (id == PROP_TITLE)
        g_value_set_static_string(value, "About");
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void vorn_ts_source_page_class_init(gpointer klass, gpointer) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    gobjectClass->get_property = vorn_ts_source_page_get_property;
    g_object_class_install_property(
        gobjectClass, PROP_TITLE,
        g_param_spec_string("title", "Title", "The page's tab title", "About",
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}
