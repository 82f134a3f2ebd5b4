/* Reads a PNG file as a user's program would (stb_image) and prints its
 * size, its channels and the pixels asked for:
 *     png_probe FILE [X,Y ...]
 *     768 576 3
 *     200 205 32       one line per pixel, each channel 0-255
 * Exits 1 when the file is not a PNG it can read or a pixel is outside. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: png_probe FILE [X,Y ...]\n");
        return 2;
    }
    int width, height, channels;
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
