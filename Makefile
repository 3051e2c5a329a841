# Thin entry points; the work is in scripts/.
.PHONY: deps build run test bench soak clean
deps:
	bash scripts/install-deps.sh
build: deps
	bash scripts/build.sh
run: build
	bash scripts/run.sh
test: build
	bash scripts/test.sh
bench: build
	bash scripts/bench.sh
soak: build
	bash scripts/soak.sh
clean:
	rm -rf host/build web/dist test-results
