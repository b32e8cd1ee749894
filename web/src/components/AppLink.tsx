import type { AnchorHTMLAttributes } from 'react';
import { navigate, routePath, type Route } from '../router';

/**
 * A link to another view of the page: a real address (to copy, or to open
 * in a new tab from the menu) that a click follows without a page load.
 */
export function AppLink({ to, ...rest }: { to: Route } & Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href' | 'onClick'>) {
  return (
    <a
      {...rest}
      href={routePath(to)}
      onClick={(e) => {
        e.preventDefault();
        navigate(to);
      }}
    />
  );
}
