#include "ssp-main/startup.hpp"

int main(int argc, char** argv) { return sspmain::Run(argc, argv); }
