// The chart library's custom-series view for bars drawn by a renderer of our own (footprint cells,
// point-and-figure boxes): the library asks it for the renderer, the price range and the defaults.
import { customSeriesDefaultOptions } from 'lightweight-charts';

// Keeps the latest bars and options the library hands over; subclasses draw them.
export class BarRenderer {
  constructor() {
    this.data = null;
    this.options = null;
  }

  update(data, options) {
    this.data = data;
    this.options = options;
  }
}

export class BarView {
  constructor(paneRenderer, defaults) {
    this.paneRenderer = paneRenderer;
    this.defaults = defaults;
  }

  renderer() {
    return this.paneRenderer;
  }

  update(data, options) {
    this.paneRenderer.update(data, options);
  }

  priceValueBuilder(bar) {
    return [bar.low, bar.high, bar.close];
  }

  isWhitespace(bar) {
    return bar.close === undefined;
  }

  defaultOptions() {
    return { ...customSeriesDefaultOptions, ...this.defaults };
  }
}
