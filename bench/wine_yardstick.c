/* The yardstick for timings under wine: the file work of a texture pack extraction
 * done with the C runtime alone. Creates the folder, then N files "<folder>\NNNN.bin"
 * of `bytes` bytes each, written whole and closed one by one, printing a line for each.
 *
 *   wine_yardstick.exe <folder> <count> <bytes>
 *
 * Wine's file creation is slow and slows further as a folder fills, so absolute times
 * under it say little; a program's time divided by this one's does. */
#include <direct.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: wine_yardstick <folder> <count> <bytes>\n", stderr);
        return 2;
    }
    const char* folder = argv[1];
    const long count = strtol(argv[2], NULL, 10);
    const long bytes = strtol(argv[3], NULL, 10);
    if (count < 0 || bytes < 0 || strlen(folder) > 200) return 2;
    char* data = calloc((size_t)bytes + 1, 1);
    if (data == NULL) return 1;
    _mkdir(folder);
    char path[260];
    for (long i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s\\%04ld.bin", folder, i);
        FILE* file = fopen(path, "wb");
        if (file == NULL || fwrite(data, 1, (size_t)bytes, file) != (size_t)bytes || fclose(file) != 0) {
            printf("Error: Couldn't write %s\n", path);
            free(data);
            return 1;
        }
        printf("Wrote %s\n", path);
    }
    printf("Process complete. Extracted %ld files.\n", count);
    free(data);
    return 0;
}
