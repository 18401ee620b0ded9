# make install   build the tarball (with the vignette) and install it into
#                build/lib
# make lib       build the package from the source tree into build/lib,
#                faster and without the vignette
# make test      install what is missing, make lib, and run the tests
#                against it
# make demo      the same set-up, then the vignette's first example (SAMC on
#                four minima; its plot goes to man/figures/samc-minima.png)
#                and every R snippet of README.md
# make check     build the tarball and run R CMD check --as-cran on it; fails
#                on any error, warning or note but the new-submission one;
#                installs nothing, and says what is missing
# make warnings  rebuild with -Wall -Wextra; fails on any compiler warning in
#                the package's own code
# make bench     run the benchmarks under bench/
# make fuzz      make lib, then the fuzz test of the registered routines
#                (tools/fuzz/ by tools/run-tests.R; neither make test nor R CMD check runs
#                it)
# make sanitize  the whole test suite and the fuzz test against a build with
#                AddressSanitizer and UndefinedBehaviorSanitizer
#                (tools/sanitize.sh)
# make valgrind  the test suite under valgrind's memcheck (tools/valgrind.sh)
#
# JOBS (default 2) is the number of cores the builds and the tests use:
# make's jobs for the compiler and VARNHOLT_TEST_CORES, the most child
# processes a test runs at once (the fuzz test's FUZZ_WORKERS among them).
LIB := $(CURDIR)/build/lib
DEPS := $(CURDIR)/build/deps
TARBALL_DIR := $(CURDIR)/build/tarball
export R_LIBS := $(LIB):$(DEPS)$(if $(R_LIBS),:$(R_LIBS))
JOBS ?= 2
export JOBS
export VARNHOLT_TEST_CORES ?= $(JOBS)
# R's own builds run make themselves, with JOBS jobs: they must not see this
# make's jobserver, whose pipe they cannot read.
FRESH_MAKE = env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES MAKEFLAGS=-j$(JOBS)
INSTALL = $(FRESH_MAKE) R CMD INSTALL --preclean --no-multiarch --library=$(LIB)

.PHONY: deps lib install warnings test demo check bench clean fuzz sanitize valgrind

deps:
	bash tools/install-deps.sh $(EXTRA_DEPS)

# R CMD INSTALL --preclean removes the objects of src/ but not those of its
# folders: they go first, so that none built against older headers or with
# other flags is linked.
lib: deps
	mkdir -p $(LIB) $(DEPS)
	rm -f src/*/*.o
	$(INSTALL) .

install:
	bash tools/install-deps.sh knitr rmarkdown $(EXTRA_DEPS)
	@command -v pandoc > /dev/null 2>&1 || { echo "pandoc, which builds the vignette, is missing:" \
	  "install it (Debian, Ubuntu: sudo apt-get install pandoc; elsewhere see https://pandoc.org/installing.html)," \
	  "or run make lib for the package without the vignette"; exit 1; }
	rm -rf $(TARBALL_DIR)
	mkdir -p $(LIB) $(DEPS) $(TARBALL_DIR)
	cd $(TARBALL_DIR) && $(FRESH_MAKE) R CMD build --no-manual $(CURDIR)
	$(INSTALL) $(TARBALL_DIR)/Varnholt_*.tar.gz

warnings: deps
	mkdir -p $(LIB) $(DEPS)
	rm -f src/*/*.o
	PKG_CXXFLAGS="-Wall -Wextra" $(INSTALL) . > build/warnings.log 2>&1 || { cat build/warnings.log; exit 1; }
	@bash tools/own-warnings.sh build/warnings.log

test: lib
	Rscript tools/run-tests.R

demo: lib
	bash tools/install-deps.sh sp
	Rscript tools/demo.R
	Rscript tools/readme-snippets.R

check:
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES bash tools/check.sh

bench: lib
	for f in bench/*.R; do echo "== $$f"; Rscript "$$f" || exit 1; done

clean:
	rm -rf build src/*.o src/*/*.o src/*.so

fuzz: lib
	TEST_DIR=tools/fuzz Rscript tools/run-tests.R

sanitize: deps
	$(FRESH_MAKE) bash tools/sanitize.sh

valgrind: deps
	$(FRESH_MAKE) bash tools/valgrind.sh
