#include <cstdio>

#include "quorvel/build_config.hpp"

int main() {
  std::printf("Quorvel %.*s\n", static_cast<int>(quorvel::build::version.size()), quorvel::build::version.data());
  return 0;
}
