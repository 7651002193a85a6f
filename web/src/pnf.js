// Point & figure columns drawn as they are read on paper: a stack of X boxes for a
// rising column, O boxes for a falling one, one mark per box of the box size.

import { BarRenderer, BarView } from './bar_view.js';

const MAX_MARKS_PER_COLUMN = 400;

class PnfRenderer extends BarRenderer {
  draw(target, priceToY) {
    const data = this.data;
    const box = this.options.boxSize;
    if (!data || !data.visibleRange || !(box > 0)) return;
    target.useMediaCoordinateSpace(({ context }) => {
      const width = Math.max(3, data.barSpacing * 0.7);
      context.lineWidth = Math.max(1, Math.min(2.5, width / 8));
      for (let i = data.visibleRange.from; i < data.visibleRange.to; i += 1) {
        const item = data.bars[i];
        if (item) this.drawColumn(context, item.x, item.originalData, box, width, priceToY);
      }
    });
  }

  drawColumn(context, x, column, box, width, priceToY) {
    const rising = column.direction > 0;
    const marks = Math.round((column.high - column.low) / box);
    if (marks < 1 || marks > MAX_MARKS_PER_COLUMN) return;
    context.strokeStyle = rising ? this.options.upColor : this.options.downColor;
    for (let k = 0; k < marks; k += 1) {
      const top = priceToY(column.low + (k + 1) * box);
      const bottom = priceToY(column.low + k * box);
      if (top === null || bottom === null) continue;
      const size = Math.max(2, Math.min(width, bottom - top) - 2);
      const y = (top + bottom) / 2;
      context.beginPath();
      if (rising) {
        context.moveTo(x - size / 2, y - size / 2);
        context.lineTo(x + size / 2, y + size / 2);
        context.moveTo(x + size / 2, y - size / 2);
        context.lineTo(x - size / 2, y + size / 2);
      } else {
        context.ellipse(x, y, size / 2, size / 2, 0, 0, Math.PI * 2);
      }
      context.stroke();
    }
  }
}

export class PnfView extends BarView {
  constructor() {
    super(new PnfRenderer(), { boxSize: 1, upColor: '#22c55e', downColor: '#f43f5e' });
  }
}
