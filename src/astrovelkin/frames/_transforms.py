"""Frame transformations (filled in by the numerical core)."""


def transform(source, target, epoch, r, v):
    raise NotImplementedError(f"transformation {source.name} -> {target.name} is not available yet")
