// The update program with the file-operation seam open to the environment, for the
// end-to-end cases that need a deletion or a copy to fail (the tests run as root, so
// permissions cannot make them fail): UPDATE_FAULT_REMOVE and UPDATE_FAULT_COPY name a
// text; a deletion or a copy of a path holding it fails with "Device or resource busy".
// UPDATE_FAULT_REGISTRY_WRITE=N makes the Nth registry write of the run (1 = the first)
// fail as a hive that cannot be written.
// Built for the tests only; the shipped program has no such seam.
#include <cerrno>
#include <cstdlib>

#include "platform/registry.h"
#include "updater/app.h"
#include "updater_utility/file_operations.h"

int main(int argc, char** argv) {
  const char* remove_text = std::getenv("UPDATE_FAULT_REMOVE");
  const char* copy_text = std::getenv("UPDATE_FAULT_COPY");
  updater_utility::set_fs_failure_injector(
      [remove_text, copy_text](updater_utility::fs_operation op,
                               const boost::filesystem::path& path) -> boost::system::error_code {
        const char* text = op == updater_utility::fs_operation::remove ? remove_text : copy_text;
        if (text && *text && path.string().find(text) != std::string::npos)
          return boost::system::error_code(EBUSY, boost::system::system_category());
        return {};
      });
  if (const char* n = std::getenv("UPDATE_FAULT_REGISTRY_WRITE"); n && *n)
    platform::reg::FailNthWriteForTesting(std::atoi(n));
  return updater::InitInstance(argc, argv);
}
