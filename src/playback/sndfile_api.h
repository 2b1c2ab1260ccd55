#pragma once

#include <sndfile.h>

// The libsndfile functions the program uses, resolved at run time so that a missing library
// only takes the waveform away.
struct SndfileApi
{
    SNDFILE *(*open)(const char *path, int mode, SF_INFO *info) = nullptr;
    SNDFILE *(*open_fd)(int fd, int mode, SF_INFO *info, int close_desc) = nullptr;
    int (*close)(SNDFILE *file) = nullptr;
    sf_count_t (*readf_double)(SNDFILE *file, double *ptr, sf_count_t frames) = nullptr;
    sf_count_t (*writef_double)(SNDFILE *file, const double *ptr, sf_count_t frames) = nullptr;
    sf_count_t (*seek)(SNDFILE *file, sf_count_t frames, int whence) = nullptr;
    int (*command)(SNDFILE *file, int command, void *data, int datasize) = nullptr;
    int (*error)(SNDFILE *file) = nullptr;
    int (*format_check)(const SF_INFO *info) = nullptr;
};

// The resolved functions, or null when no library has been loaded.
const SndfileApi *sndfile_api();
