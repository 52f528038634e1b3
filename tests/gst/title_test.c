// The title tag made from a song's message: where it is cut and that the cut never splits a
// character.
#include <glib.h>
#include <stdio.h>
#include <string.h>

#include "gst/title.h"

// Each table case goes through quandor_title_from_message with its strlen length, a mismatch is
// printed and counted, and the exit status is 1 as soon as any check failed.
int main(void) {
  static const struct {
    const char* what;
    const char* message;
    const char* title;  // NULL: no title
  } cases[] = {
      {"scroller separator", "QUANDOR DEMO  ***  eight voices", "QUANDOR DEMO"},
      {"line break", "First line\nsecond line", "First line"},
      {"carriage return", "Title\r\nrest", "Title"},
      {"leading and trailing blanks", "   Tune  ", "Tune"},
      {"single spaces kept", "a song by someone", "a song by someone"},
      {"only blanks", "     ", NULL},
      {"empty", "", NULL},
      {"non-ASCII kept whole", "Caf\xc3\xa9 \xe2\x99\xaa  x", "Caf\xc3\xa9 \xe2\x99\xaa"},
      {"long text cut at a word",
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo",
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll\xe2\x80\xa6"},
      {"long word cut at the limit",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9",
       NULL},  // checked below: 59 characters and the ellipsis
      {"exactly the limit", "123456789012345678901234567890123456789012345678901234567890",
       "123456789012345678901234567890123456789012345678901234567890"},
      {"invalid UTF-8 replaced", "ab\xff" "cd", "ab\xef\xbf\xbd" "cd"},
  };
  // Counts failures from the table and from the length check after the loop, so one run reports
  // every mismatch instead of stopping at the first.
  int failures = 0;
  for (size_t i = 0; i < G_N_ELEMENTS(cases); ++i) {
    gchar* title = quandor_title_from_message(cases[i].message, strlen(cases[i].message));
    gboolean ok;
    // The long-word case has NULL as its title, so it is picked out by name and checked by
    // properties: valid UTF-8, exactly QUANDOR_TITLE_MAX characters counted as code points rather
    // than bytes, and a suffix of one whole character followed by the ellipsis.
    if (strcmp(cases[i].what, "long word cut at the limit") == 0) {
      ok = title != NULL && g_utf8_validate(title, -1, NULL) &&
           g_utf8_strlen(title, -1) == QUANDOR_TITLE_MAX &&
           g_str_has_suffix(title, "\xc3\xa9\xe2\x80\xa6");
    } else {
      // A NULL title in the table means the function must return NULL; otherwise the bytes must
      // match exactly.
      ok = cases[i].title == NULL ? title == NULL
                                  : title != NULL && strcmp(title, cases[i].title) == 0;
    }
    if (!ok) {
      // "(none)" stands in for NULL because passing NULL to %s is undefined in standard C.
      fprintf(stderr, "FAIL: %s: got \"%s\", expected \"%s\"\n", cases[i].what,
              title ? title : "(none)", cases[i].title ? cases[i].title : "(none)");
      ++failures;
    }
    // g_free ignores NULL, so this also runs for the cases that expect no title.
    g_free(title);
  }
  // The length given is respected: no read past it, so no NUL is needed.
  gchar* title = quandor_title_from_message("Songname and more", 8);
  // A length of 8 covers exactly "Songname", so anything past those bytes would show up in the
  // result.
  if (title == NULL || strcmp(title, "Songname") != 0) {
    fprintf(stderr, "FAIL: length: got \"%s\"\n", title ? title : "(none)");
    ++failures;
  }
  g_free(title);
  // The count is the table size plus one for the length check.
  if (failures == 0) printf("title: %zu cases passed\n", G_N_ELEMENTS(cases) + 1);
  return failures == 0 ? 0 : 1;
}
