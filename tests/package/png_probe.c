/* Reads a PNG file as a user's program would (stb_image) and prints its
 * size, its channels and the pixels asked for:
 *     png_probe FILE [X,Y ...]
 *     768 576 3
 *     200 205 32       one line per pixel, each channel 0-255
 * or, with "digest", its size, channels, bits per sample and a digest
 * (FNV-1a) of every sample at full precision, so that two files of the
 * same picture can be compared however they were compressed:
 *     png_probe FILE digest
 *     768 576 1 16 9f3ac2d41e07b655
 * Exits 1 when the file is not a PNG it can read or a pixel is outside. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int digest(const char *path)
{
    int width, height, channels;
    const int sixteen = stbi_is_16_bit(path);
    void *pixels = sixteen ? (void *)stbi_load_16(path, &width, &height, &channels, 0)
                           : (void *)stbi_load(path, &width, &height, &channels, 0);
    if (pixels == NULL) {
        fprintf(stderr, "png_probe: %s: %s\n", path, stbi_failure_reason());
        return 1;
    }
    const size_t samples = (size_t)width * (size_t)height * (size_t)channels;
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < samples; ++i) {
        unsigned v = sixteen ? ((const uint16_t *)pixels)[i] : ((const unsigned char *)pixels)[i];
        h = (h ^ (v & 0xFF)) * 1099511628211ull;
        h = (h ^ (v >> 8)) * 1099511628211ull;
    }
    printf("%d %d %d %d %016llx\n", width, height, channels, sixteen ? 16 : 8, (unsigned long long)h);
    stbi_image_free(pixels);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: png_probe FILE [X,Y ...]\n");
        return 2;
    }
    int width, height, channels;
    if (argc == 3 && strcmp(argv[2], "digest") == 0)
        return digest(argv[1]);
    unsigned char *pixels = stbi_load(argv[1], &width, &height, &channels, 0);
    if (pixels == NULL) {
        fprintf(stderr, "png_probe: %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    printf("%d %d %d\n", width, height, channels);
    for (int i = 2; i < argc; ++i) {
        int x, y;
        if (sscanf(argv[i], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= width || y >= height) {
            fprintf(stderr, "png_probe: no pixel %s in a %d x %d picture\n", argv[i], width, height);
            stbi_image_free(pixels);
            return 1;
        }
        const unsigned char *p = pixels + ((size_t)y * (size_t)width + (size_t)x) * (size_t)channels;
        for (int c = 0; c < channels; ++c)
            printf(c == 0 ? "%d" : " %d", p[c]);
        printf("\n");
    }
    stbi_image_free(pixels);
    return 0;
}
