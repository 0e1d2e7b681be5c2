/**
 * A product tile. In `order` mode a tap adds the product (with the 600 ms tap
 * rule); in `manage` mode (catalogue screen) a tap edits it and a star pins it.
 */
import { createMemo, Show } from "solid-js";
import "../pos.css";
import { formatEuro } from "../../../lib/money";
import { getAppStore } from "../../../lib/store/appStore";
import { CheckIcon, PlusIcon, StarIcon } from "../icons";
import { productGradient, tileGlyph } from "./looks";
import { tilePicture } from "./stockPictures";
import { createTapFeedback } from "./tapFeedback";
import type { Product } from "../../../lib/types";

/** The glyph drawn when the tile has no picture: the product's chosen icon, else its category's. */
export function productGlyph(product: Pick<Product, "icon" | "selectedIcon" | "category">): string {
  return tileGlyph(product);
}

export interface ProductCardProps {
  product: Product;
  mode: "order" | "manage";
  onAction: (product: Product) => void;
  onFavoriteToggle?: (productId: number) => void;
  isPinned?: boolean;
  showCategory?: boolean;
}

export function ProductCard(props: ProductCardProps) {
  const store = getAppStore();
  // Computed once per tile and product so a random stock draw does not flicker.
  const picture = createMemo(() => tilePicture(props.product, store.state.useStockImages));
  const feedback = createTapFeedback(() => props.onAction(props.product));
  const manage = () => props.mode === "manage";
  const pressed = () => !manage() && feedback.pressed();
  const lowStock = () => {
    const stock = props.product.stock;
    return typeof stock === "number" && stock > 0 && stock < 10 ? stock : undefined;
  };

  function onTap() {
    if (manage()) props.onAction(props.product);
    else feedback.tap();
  }

  // The tile holds two sibling buttons (never one inside the other): the
  // tile's own, which fills it and is named by its text, and the star. The
  // tap is handled on the tile so a tap on its border counts too; the
  // star's click stops there.
  return (
    <div
      role="group"
      class="pos-product"
      classList={{
        "pos-product--manage": manage(),
        "pos-product--pressed": pressed(),
        "pos-product--veiled": pressed() && !feedback.checked(),
      }}
      data-testid="product-card"
      data-product-id={props.product.id}
      aria-label={props.product.name}
      onClick={onTap}
    >
      <button type="button" class="pos-product__main">
        <span
          class="pos-product__image"
          style={
            picture()
              ? { "background-image": `linear-gradient(to top, rgb(0 0 0 / 0.45), transparent 60%), url("${picture()}")` }
              : { "background-image": productGradient(props.product.category) }
          }
        >
          <Show when={!picture()}>
            <span class="pos-product__glyph" aria-hidden="true">
              {productGlyph(props.product)}
            </span>
          </Show>
          <Show when={props.showCategory && props.product.category}>
            <span class="pos-product__category">{props.product.category}</span>
          </Show>
          <Show when={!manage()}>
            <span class="pos-product__badge" classList={{ "pos-product__badge--checked": feedback.checked() }} aria-hidden="true">
              <Show when={feedback.checked()} fallback={<PlusIcon size={14} />}>
                <CheckIcon size={14} />
              </Show>
            </span>
          </Show>
        </span>
        <span class="pos-product__body">
          <span class="pos-product__name">{props.product.name}</span>
          <Show when={props.product.brand}>
            <span class="pos-product__brand">{props.product.brand}</span>
          </Show>
          <span class="pos-product__footer">
            <span>
              <span class="pos-product__price" data-testid="product-price">
                {formatEuro(props.product.price)}
              </span>
              <Show when={!manage()}>
                <span class="pos-product__unit">unidad</span>
              </Show>
            </span>
            <Show
              when={manage()}
              fallback={
                <Show when={lowStock()}>{(stock) => <span class="pos-product__stock">{stock()} uds</span>}</Show>
              }
            >
              <Show when={props.product.category}>
                <span class="pos-product__chip">{props.product.category}</span>
              </Show>
            </Show>
          </span>
        </span>
      </button>
      <Show when={manage() && props.onFavoriteToggle}>
        <button
          type="button"
          class="pos-product__star"
          classList={{ "pos-product__star--on": !!props.isPinned }}
          aria-label={props.isPinned ? "Quitar de fijados" : "Fijar producto"}
          aria-pressed={!!props.isPinned}
          onClick={(e) => {
            e.stopPropagation();
            props.onFavoriteToggle?.(props.product.id);
          }}
        >
          <StarIcon size={16} fill={props.isPinned ? "currentColor" : "none"} />
        </button>
      </Show>
    </div>
  );
}
