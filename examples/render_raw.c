/* Renders a song once through to standard output as raw signed 16-bit stereo at 48000 frames
   per second (the samples in the machine's byte order).
   Build: cc render_raw.c $(pkg-config --cflags --libs quandor) -o render_raw
   Play:  ./render_raw song.sng | aplay -f S16_LE -c 2 -r 48000 */
#include <stdio.h>

#include <quandor/quandor.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SONG > OUT.raw\n", argv[0]);
    return 2;
  }
  int error;
  quandor_song *song = quandor_open_file(argv[1], &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], quandor_error_text(error));
    return 1;
  }
  int16_t frames[2 * 4096];
  size_t n;
  while ((n = quandor_render(song, frames, 4096)) > 0) {
    if (fwrite(frames, 4, n, stdout) != n) {
      quandor_close(song);
      return 1;
    }
  }
  quandor_close(song);
  return fflush(stdout) == 0 ? 0 : 1;
}
