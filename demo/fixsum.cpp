// Writes the header checksum of a LoROM image (a power of two in size): the
// 16-bit sum of every byte, and its complement, at $7FDC-$7FDF of the file.
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fixsum IN OUT\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> rom;
    int c;
    while ((c = std::fgetc(in)) != EOF)
        rom.push_back(static_cast<unsigned char>(c));
    std::fclose(in);
    if (rom.size() < 0x8000) {
        std::fprintf(stderr, "fixsum: %s is too short\n", argv[1]);
        return 1;
    }
    rom[0x7FDC] = 0xFF;
    rom[0x7FDD] = 0xFF;
    rom[0x7FDE] = 0x00;
    rom[0x7FDF] = 0x00;
    unsigned sum = 0;
    for (unsigned char b : rom)
        sum += b;
    sum &= 0xFFFF;
    unsigned complement = sum ^ 0xFFFF;
    rom[0x7FDC] = complement & 0xFF;
    rom[0x7FDD] = complement >> 8;
    rom[0x7FDE] = sum & 0xFF;
    rom[0x7FDF] = sum >> 8;
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(rom.data(), 1, rom.size(), out) != rom.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
