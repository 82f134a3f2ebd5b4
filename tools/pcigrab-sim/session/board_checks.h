/* What a board session is asked to show and to suffer, checked before the
 * board is made: the test pictures by name, picture files, fault names. */
#ifndef PCIGRAB_TOOLS_BOARD_CHECKS_H
#define PCIGRAB_TOOLS_BOARD_CHECKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/faults.h"
#include "pictures/picture_file.h"
#include "pictures/test_pattern.h"

namespace pcigrab::cli {

struct PictureName {
    const char *name;
    sim::Picture picture;
    const char *description;
};

/* A test picture by its name ("bars", "ramp", "box", "black"), or null. */
const PictureName *findPicture(const std::string &name);

/* The picture file a --picture names, read once: the check before the
 * board is made and the session that makes it share it. Throws CliError
 * naming what is wrong with it. */
std::shared_ptr<const sim::PictureFile> pictureFile(const std::string &path);

/* Throws CliError unless every entry names a fault, optionally with @MS. */
void checkFaults(const std::vector<std::string> &faults);

/* Throws CliError unless name is a test picture (bars, ramp, box, black)
 * or a picture file the board can show; a file is read whole here, once. */
void checkPicture(const std::string &name);

/* "NAME" or "NAME@MS": the fault and the virtual time it begins at. */
bool parseFault(const std::string &text, sim::Fault &fault, uint64_t &fromUs);

} // namespace pcigrab::cli

#endif
