/* Plays each file named on the command line with libmpv, one after another,
 * through the system's default audio output; video is decoded and dropped.
 * Prints "FILE: ok" or "FILE: error ..." per file and exits 0 only when
 * every file played to its end. Checks the Windows libmpv, its FFmpeg and
 * Wine's audio path without the player around them. */
#include <mpv/client.h>

#include <stdio.h>
#include <string.h>

static int check(int status, const char *what)
{
    if (status < 0) {
        fprintf(stderr, "%s: %s\n", what, mpv_error_string(status));
    }
    return status;
}

int main(int argc, char **argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        mpv_handle *mpv = mpv_create();
        if (!mpv) {
            fprintf(stderr, "mpv_create failed\n");
            return 2;
        }
        check(mpv_set_option_string(mpv, "vo", "null"), "vo");
        check(mpv_set_option_string(mpv, "terminal", "no"), "terminal");
        check(mpv_set_option_string(mpv, "audio-fallback-to-null", "no"), "ao fallback");
        if (check(mpv_initialize(mpv), "initialize") < 0) return 2;
        const char *cmd[] = {"loadfile", argv[i], NULL};
        check(mpv_command(mpv, cmd), "loadfile");
        int done = 0;
        while (!done) {
            mpv_event *event = mpv_wait_event(mpv, 30.0);
            if (event->event_id == MPV_EVENT_NONE) {
                printf("%s: error timeout\n", argv[i]);
                failed = 1;
                done = 1;
            } else if (event->event_id == MPV_EVENT_END_FILE) {
                mpv_event_end_file *end = event->data;
                if (end->reason == MPV_END_FILE_REASON_EOF) {
                    printf("%s: ok\n", argv[i]);
                } else {
                    printf("%s: error %s\n", argv[i], mpv_error_string(end->error));
                    failed = 1;
                }
                done = 1;
            }
        }
        fflush(stdout);
        mpv_terminate_destroy(mpv);
    }
    return failed;
}
