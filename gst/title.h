// The title tag made from a song's message.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// Makes a title from a song's message given as UTF-8 (len bytes, no terminator needed).
// Messages are written for the player's scroller, which has no lines, so the title is the text
// up to the first line break or run of two or more spaces (the scroller's separator), trimmed,
// and cut at a word boundary with an ellipsis when longer than QUANDOR_TITLE_MAX characters.
// Returns NULL when nothing is left; otherwise a string the caller frees with g_free. Invalid
// UTF-8 is replaced, never passed on.
gchar* quandor_title_from_message(const gchar* utf8, gsize len);

#define QUANDOR_TITLE_MAX 60

G_END_DECLS
