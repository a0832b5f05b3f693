/* The yardstick for timings under wine: the file work of one extraction or repack done
 * with the C runtime alone, built with the same toolchain as the programs.
 *
 *   wine_yardstick.exe x <list> <archive> <index> [print]
 *       Reads <archive> from start to end in 256 KiB pieces and writes the files that
 *       <list> names, in its order, each created, written whole from the piece read and
 *       closed (its folders made first, once each), then the index file <index> of a
 *       line per file, flushed and moved into place. With "print", a line per file on
 *       standard output, as Packwright prints.
 *   wine_yardstick.exe c <list> <output> [print]
 *       For each file that <list> names: its size asked, the file opened, read whole and
 *       closed, its bytes appended to <output>'s temporary file; then that file flushed,
 *       closed and moved over <output>.
 *
 * <list> holds one line per file: its size in bytes, a space, its path with '\' between
 * folders (bench/wine.sh writes it from an extraction). Wine's file creation is slow and
 * slows further as a folder fills, so absolute times under it say little; a program's
 * time divided by this one's does. */
#include <direct.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

enum { kPiece = 256 * 1024, kPath = 1024 };

static char piece[kPiece];

struct Entry {
    long long size;
    char path[kPath];
};

/* The list's entries; exits on a malformed list. */
static struct Entry* ReadList(const char* name, long* count) {
    FILE* list = fopen(name, "rb");
    if (list == NULL) exit(2);
    long capacity = 1024;
    struct Entry* entries = malloc(sizeof(struct Entry) * (size_t)capacity);
    *count = 0;
    char line[kPath + 32];
    while (entries != NULL && fgets(line, sizeof line, list) != NULL) {
        char* space = strchr(line, ' ');
        if (space == NULL) continue;
        line[strcspn(line, "\r\n")] = '\0';
        if (*count == capacity) {
            capacity *= 2;
            entries = realloc(entries, sizeof(struct Entry) * (size_t)capacity);
            if (entries == NULL) break;
        }
        entries[*count].size = strtoll(line, NULL, 10);
        snprintf(entries[*count].path, kPath, "%s", space + 1);
        ++*count;
    }
    fclose(list);
    if (entries == NULL) exit(1);
    return entries;
}

/* Makes every folder on `path` below the working folder; the last one made is
 * remembered, so that files of one folder cost no more. */
static void MakeFolders(const char* path) {
    static char made[kPath];
    char folder[kPath];
    snprintf(folder, sizeof folder, "%s", path);
    char* last = strrchr(folder, '\\');
    if (last == NULL) return;
    *last = '\0';
    if (strcmp(folder, made) == 0) return;
    for (char* c = folder; *c != '\0'; ++c) {
        if (*c != '\\') continue;
        *c = '\0';
        _mkdir(folder);
        *c = '\\';
    }
    _mkdir(folder);
    snprintf(made, sizeof made, "%s", folder);
}

static int Extract(const char* listName, const char* archiveName, const char* indexName, int print) {
    long count = 0;
    struct Entry* entries = ReadList(listName, &count);
    FILE* archive = fopen(archiveName, "rb");
    if (archive == NULL) return 1;
    size_t have = 0, used = 0;
    for (long i = 0; i < count; ++i) {
        MakeFolders(entries[i].path);
        FILE* file = fopen(entries[i].path, "wb");
        if (file == NULL) {
            printf("Error: Couldn't write %s\n", entries[i].path);
            return 1;
        }
        for (long long left = entries[i].size; left > 0;) {
            if (used == have) {
                have = fread(piece, 1, sizeof piece, archive);
                used = 0;
                if (have == 0) rewind(archive);  /* the list may hold more than the archive */
                if (have == 0) have = fread(piece, 1, sizeof piece, archive);
                if (have == 0) return 1;
            }
            size_t part = have - used;
            if ((long long)part > left) part = (size_t)left;
            if (fwrite(piece + used, 1, part, file) != part) return 1;
            used += part;
            left -= (long long)part;
        }
        if (fclose(file) != 0) return 1;
        if (print) printf("Wrote %s\n", entries[i].path);
    }
    fclose(archive);
    char temp[kPath];
    snprintf(temp, sizeof temp, ".%s.tmp", indexName);
    FILE* index = fopen(temp, "w");
    if (index == NULL) return 1;
    fprintf(index, "FileCount = %ld\n", count);
    for (long i = 0; i < count; ++i) fprintf(index, "File_%ld = %s\n", i, entries[i].path);
    fflush(index);
    _commit(_fileno(index));
    fclose(index);
    remove(indexName);
    if (rename(temp, indexName) != 0) return 1;
    printf("Process complete. Extracted %ld files.\n", count);
    free(entries);
    return 0;
}

static int Create(const char* listName, const char* outputName, int print) {
    long count = 0;
    struct Entry* entries = ReadList(listName, &count);
    char temp[kPath];
    snprintf(temp, sizeof temp, ".%s.tmp", outputName);
    FILE* output = fopen(temp, "wb");
    if (output == NULL) return 1;
    for (long i = 0; i < count; ++i) {
        struct _stati64 status;
        if (_stati64(entries[i].path, &status) != 0) return 1;
        FILE* file = fopen(entries[i].path, "rb");
        if (file == NULL) return 1;
        for (size_t got; (got = fread(piece, 1, sizeof piece, file)) > 0;) {
            if (fwrite(piece, 1, got, output) != got) return 1;
        }
        fclose(file);
        if (print) printf("Added %s to archive.\n", entries[i].path);
    }
    fflush(output);
    _commit(_fileno(output));
    if (fclose(output) != 0) return 1;
    remove(outputName);
    if (rename(temp, outputName) != 0) return 1;
    printf("%s created with %ld files.\n", outputName, count);
    free(entries);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "x") == 0) {
        return Extract(argv[2], argv[3], argv[4], argc > 5 && strcmp(argv[5], "print") == 0);
    }
    if (argc >= 4 && strcmp(argv[1], "c") == 0) return Create(argv[2], argv[3], argc > 4 && strcmp(argv[4], "print") == 0);
    fputs("usage: wine_yardstick x <list> <archive> <index> [print] | c <list> <output> [print]\n", stderr);
    return 2;
}
