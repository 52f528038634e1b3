#include "title.h"

#include <string.h>

gchar* quandor_title_from_message(const gchar* utf8, gsize len) {
  if (utf8 == NULL || len == 0) return NULL;
  gchar* valid = g_utf8_make_valid(utf8, (gssize)len);
  const gchar* start = valid;
  while (*start == ' ' || *start == '\t') ++start;

  // The end of the first part: a line break, a NUL or two spaces in a row.
  const gchar* end = start;
  while (*end != '\0' && *end != '\n' && *end != '\r' && !(end[0] == ' ' && end[1] == ' ')) {
    ++end;
  }
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;

  gchar* title = NULL;
  if (end > start) {
    const glong chars = g_utf8_strlen(start, end - start);
    if (chars <= QUANDOR_TITLE_MAX) {
      title = g_strndup(start, (gsize)(end - start));
    } else {
      // Keep whole words within the limit (less one character for the ellipsis); a single
      // word longer than that is cut where the limit falls.
      const gchar* limit = g_utf8_offset_to_pointer(start, QUANDOR_TITLE_MAX - 1);
      const gchar* cut = limit;
      while (cut > start && *cut != ' ') cut = g_utf8_prev_char(cut);
      while (cut > start && cut[-1] == ' ') --cut;
      if (cut == start) cut = limit;
      gchar* head = g_strndup(start, (gsize)(cut - start));
      title = g_strconcat(head, "\u2026", NULL);
      g_free(head);
    }
  }
  g_free(valid);
  return title;
}
