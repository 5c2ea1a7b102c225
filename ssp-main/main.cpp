/*
 * Hands the arguments to sspmain::Run and returns its status.
 */
#include "ssp-main/startup.h"

int main(int argc, char** argv) { return sspmain::Run(argc, argv); }
