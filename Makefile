# make test: install what is missing, build the package into build/lib and
#            run the tests against it.
# make demo: the same set-up, then the SAMC demo.
# make warnings: rebuild with -Wall -Wextra; fails on any compiler warning.
# make bench: the same set-up, then every script under bench/.
LIB := $(CURDIR)/build/lib
DEPS := $(CURDIR)/build/deps
export R_LIBS := $(LIB):$(DEPS)$(if $(R_LIBS),:$(R_LIBS))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps install warnings test demo bench clean

deps:
	bash tools/install-deps.sh $(EXTRA_DEPS)

install: deps
	mkdir -p $(LIB) $(DEPS)
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

# Rebuilds with -Wall -Wextra and fails on any compiler warning.
warnings: deps
	mkdir -p $(LIB)
	PKG_CXXFLAGS="-Wall -Wextra" MAKEFLAGS=-j$(JOBS) R CMD INSTALL --preclean --no-multiarch --library=$(LIB) . 2>&1 | tee build/warnings.log
	! grep -q "warning:" build/warnings.log

test: install
	Rscript tools/run-tests.R

demo: install
	Rscript demo/samc_minima.R

bench: install
	for f in bench/*.R; do echo "== $$f"; Rscript "$$f" || exit 1; done

clean:
	rm -rf build src/*.o src/*.so
