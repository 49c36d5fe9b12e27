# Shorthands for the scripts the README describes.
.PHONY: run test clean
run:
	./run.sh
test:
	./test.sh
clean:
	rm -rf build
